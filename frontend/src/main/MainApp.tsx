// The main window's root component: the script library, the editor, the style panel and the update
// notice. Page state (the chosen script, whether the panel is shown, the toast) lives here; data lives
// only in the query cache and changes only through commands and the refetch that `changed` causes.
import { useCallback, useRef, useState } from "react";
import { api, errorText, useChangedEvents, useScriptToEdit, useScripts, type ScriptView } from "../shared";
import { EmptyState } from "./EmptyState";
import { openTextFile } from "./openTextFile";
import { ScriptEditor } from "./ScriptEditor";
import { Sidebar } from "./Sidebar";
import { StylePanel } from "./StylePanel";
import { Toast } from "./Toast";
import { UpdateBanner } from "./UpdateBanner";

const NO_SCRIPTS: ScriptView[] = [];

// What the toast shows, and the script whose refused save it tells of, if it does.
interface ToastText {
  text: string;
  refusedSave: string | null;
}

export function MainApp() {
  useChangedEvents();
  const [chosen, setChosen] = useState<string | null>(null);
  const [styleOpen, setStyleOpen] = useState(false);
  const [toast, setToast] = useState<ToastText | null>(null);
  const setError = (text: string) => setToast({ text, refusedSave: null });

  const list = useScripts();
  const scripts = list.data ?? NO_SCRIPTS;
  // A list that has not arrived yet says nothing about the library; one whose first fetch failed
  // counts as empty.
  const libraryEmpty = !list.isPending && scripts.length === 0;
  const selected = chosen ?? scripts[0]?.id ?? null;
  const shown = useScriptToEdit(selected);
  const current = shown !== undefined && shown.id === selected ? shown : undefined;

  // Start finishes after its save has answered; by then the selection may have moved on.
  const currentRef = useRef(current);
  currentRef.current = current;

  const create = () => {
    api.createScript().then((script) => setChosen(script.id), () => {});
  };

  const importFile = () => {
    openTextFile().then(
      (path) => {
        if (path === null) return;
        api.importFile(path).then(
          (script) => setChosen(script.id),
          (failure: unknown) => setError(errorText(failure)),
        );
      },
      () => {},
    );
  };

  // A refused save would otherwise look like a stored one. The toast tells of the first refusal of a
  // run for a script and follows the run's latest text while it shows; it is not brought back for
  // each further refusal once dismissed, and the script's next stored save takes it away.
  const refusing = useRef(new Set<string>());
  const saveRefused = useCallback((id: string, failure: unknown) => {
    const text = errorText(failure);
    if (!refusing.current.has(id)) {
      refusing.current.add(id);
      setToast({ text, refusedSave: id });
    } else {
      setToast((shown) => (shown?.refusedSave === id ? { text, refusedSave: id } : shown));
    }
  }, []);
  const saved = useCallback((id: string) => {
    refusing.current.delete(id);
    setToast((shown) => (shown?.refusedSave === id ? null : shown));
  }, []);

  const start = () => {
    const script = currentRef.current;
    if (script === undefined) return;
    api.overlayOpen(script.id).catch((failure: unknown) => setError(errorText(failure)));
  };

  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar
        scripts={scripts}
        selected={selected}
        onSelect={setChosen}
        onNew={create}
        onImport={importFile}
        onStyle={() => setStyleOpen((open) => !open)}
        status={<UpdateBanner />}
      />
      <main className="flex min-w-0 flex-1 flex-col">
        {current ? (
          <ScriptEditor
            key={current.id}
            script={current}
            onStart={start}
            onDeleted={() => setChosen(null)}
            onSaved={saved}
            onSaveRefused={saveRefused}
          />
        ) : (
          <EmptyState libraryEmpty={libraryEmpty} onNew={create} onImport={importFile} />
        )}
      </main>
      {styleOpen && <StylePanel onClose={() => setStyleOpen(false)} />}
      {toast?.text ? <Toast text={toast.text} onDismiss={() => setToast(null)} /> : null}
    </div>
  );
}
