// The main area while a script is shown: title, live count, body, delete and Start. One instance
// per script id; the fields are taken from the script only when the editor opens, so later data for
// the same script (the refetch after its own save) never replaces what is typed. The body field
// keeps its own text (a long script is not copied back into it on every key).
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { Trash } from "lucide-react";
import { api, Play, useSaveScript, type ScriptView } from "../shared";
import { Button } from "./controls/Button";
import { IconButton } from "./controls/IconButton";
import { Autosave } from "./autosave";
import { guardHistoryKeys } from "./historyKeys";
import { countWords, wordCountLabel } from "./wordCount";

export interface ScriptEditorProps {
  script: ScriptView;
  /** Called once the pending edit has been saved and answered. */
  onStart: () => void;
  onDeleted: () => void;
  /** Called with the script's id when one of its saves has been stored. */
  onSaved: (id: string) => void;
  /** Called with the script's id and the failure when one of its saves was refused. */
  onSaveRefused: (id: string, failure: unknown) => void;
}

export function ScriptEditor({ script, onStart, onDeleted, onSaved, onSaveRefused }: ScriptEditorProps) {
  const id = script.id;
  const [title, setTitle] = useState(script.title);
  const [body, setBody] = useState(script.body);
  // The body field's own starting text: fixed when the editor opens, like the state above, since a
  // field nobody has typed in shows whatever its default text is now.
  const [openingBody] = useState(script.body);
  const [confirming, setConfirming] = useState(false);
  const saveScript = useSaveScript();
  const autosave = useRef<Autosave | null>(null);
  // Every save reports how it went, the one sent as the editor closes too (the page outlives it).
  autosave.current ??= new Autosave((edit) =>
    saveScript(id, edit.title, edit.body).then(
      (stored) => {
        onSaved(id);
        return stored;
      },
      (failure: unknown) => {
        onSaveRefused(id, failure);
        throw failure;
      },
    ),
  );

  useEffect(() => {
    const saver = autosave.current;
    if (!saver) return;
    // The page going away (the main window closing) sends what is pending, as closing the editor does.
    const leave = () => saver.close();
    window.addEventListener("beforeunload", leave);
    window.addEventListener("pagehide", leave);
    return () => {
      window.removeEventListener("beforeunload", leave);
      window.removeEventListener("pagehide", leave);
      saver.close();
    };
  }, []);

  // The undo and redo keys keep to a text field's rules. What an earlier editor undid is no longer on
  // the screen, so nothing here waits to be redone.
  useEffect(() => guardHistoryKeys(window), []);

  // Counting a long body on every key would hold up the frame that shows the key: the count follows
  // in a render of its own, right after.
  const countedBody = useDeferredValue(body);
  const words = useMemo(() => countWords(countedBody), [countedBody]);

  const editTitle = (value: string) => {
    setTitle(value);
    autosave.current?.edit(value, body);
  };
  const editBody = (value: string) => {
    setBody(value);
    autosave.current?.edit(title, value);
  };

  const start = () => {
    autosave.current?.flush().then(onStart, () => {});
  };

  const remove = () => {
    autosave.current?.drop();
    api.deleteScript(id).then(onDeleted, () => {});
  };

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      <header data-lumen-drag-region="" className="flex h-14 shrink-0 items-center justify-end gap-1 px-4">
        {confirming ? (
          <>
            <span className="mr-1 text-sm text-muted">Delete script?</span>
            <Button onClick={() => setConfirming(false)}>Cancel</Button>
            <Button className="text-danger" onClick={remove}>
              Delete
            </Button>
          </>
        ) : (
          <IconButton label="Delete script" onClick={() => setConfirming(true)}>
            <Trash size={18} aria-hidden="true" />
          </IconButton>
        )}
      </header>
      <div className="mx-auto flex min-h-0 w-full max-w-3xl flex-1 flex-col px-10 pt-2">
        <input
          type="text"
          aria-label="Title"
          className="w-full border-0 bg-transparent p-0 font-serif text-4xl font-medium tracking-tight outline-none placeholder:text-muted/60"
          placeholder="Title"
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          value={title}
          onChange={(e) => editTitle(e.target.value)}
        />
        <p className="mt-1.5 text-sm text-muted">{wordCountLabel(words)}</p>
        {/* Contained: a key in a long script lays out and paints the field alone, not the page. */}
        <textarea
          aria-label="Script"
          className="mt-6 min-h-0 w-full flex-1 resize-none overflow-y-auto border-0 bg-transparent p-0 pb-6 text-[17px] leading-relaxed outline-none [contain:strict] placeholder:text-muted/60"
          placeholder="Write or paste your script"
          defaultValue={openingBody}
          onChange={(e) => editBody(e.target.value)}
        />
      </div>
      <footer className="flex shrink-0 justify-end border-t border-rule px-4 py-3">
        <Button variant="primary" disabled={words === 0} onClick={start}>
          <Play size={16} fill="currentColor" aria-hidden="true" />
          Start
        </Button>
      </footer>
    </div>
  );
}
