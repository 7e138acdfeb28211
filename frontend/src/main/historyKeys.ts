// The editor's undo and redo keys. The shell runs Ctrl+Z as the engine's Undo and Ctrl+Shift+Z and
// Ctrl+Y as its Redo whenever the page leaves them alone. WebKit keeps one history for the whole page,
// so two rules of a text field's own undo are kept here, and a key they rule out does nothing:
// - the keys act in a text field only: pressed on a button or a slider they would change a field the
//   user is not in;
// - a redo brings back only what was undone since the last edit: WebKit keeps what was undone once a
//   new edit is made, so Ctrl+Y after "type, undo, type" would bring back the text undone before.

export type HistoryKey = "undo" | "redo";

// The text fields, as the style sheet counts them (a range or checkbox input holds no text).
const TEXT_FIELD = "textarea, input:not([type=range],[type=checkbox],[type=radio])";

/** Which history key this is, by the key's letter, or by its place where the layout has no Latin letters. */
export function historyKey(event: KeyboardEvent): HistoryKey | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  const letter = /^[a-z]$/i.test(event.key) ? event.key.toLowerCase() : event.code.replace(/^Key/, "").toLowerCase();
  if (letter === "z") return event.shiftKey ? "redo" : "undo";
  if (letter === "y" && !event.shiftKey) return "redo";
  return null;
}

/** Keeps the rules in `target` from now on, with nothing undone yet; returns the function that stops it. */
export function guardHistoryKeys(target: Window = window): () => void {
  let undone = 0;
  const onInput = (event: Event) => {
    // Only text edits carry an input type (a slider's or a checkbox's input carries none).
    const kind = (event as InputEvent).inputType;
    if (!kind) return;
    if (kind === "historyUndo") undone += 1;
    else if (kind === "historyRedo") undone = Math.max(0, undone - 1);
    else undone = 0;
  };
  const onKey = (event: KeyboardEvent) => {
    const key = historyKey(event);
    if (key === null) return;
    const inField = event.target instanceof Element && event.target.matches(TEXT_FIELD);
    if (!inField || (key === "redo" && undone === 0)) event.preventDefault();
  };
  target.addEventListener("input", onInput, { capture: true });
  target.addEventListener("keydown", onKey, { capture: true });
  return () => {
    target.removeEventListener("input", onInput, { capture: true });
    target.removeEventListener("keydown", onKey, { capture: true });
  };
}
