// The editor's redo keys. WebKit keeps one undo history for the whole page and, unlike a text field,
// keeps what was undone once a new edit has been made, so Ctrl+Y after "type, undo, type" would bring
// back the text undone before the new edit (and save it). A redo key goes on to the web view only while
// an undo made since the last edit is waiting to be redone; otherwise it does nothing.

/** Ctrl+Shift+Z or Ctrl+Y, by the key's letter, or by its place where the layout has no Latin letters. */
export function isRedoKey(event: KeyboardEvent): boolean {
  if (!event.ctrlKey || event.altKey || event.metaKey) return false;
  const letter = /^[a-z]$/i.test(event.key) ? event.key.toLowerCase() : event.code.replace(/^Key/, "").toLowerCase();
  return (letter === "z" && event.shiftKey) || (letter === "y" && !event.shiftKey);
}

/** Watches the edits in `target` from now on, nothing yet undone; returns the function that stops it. */
export function guardRedo(target: Window = window): () => void {
  let undone = 0;
  const onInput = (event: Event) => {
    // Only text edits carry an input type (a slider's or a checkbox's input carries none, and no
    // history either).
    const kind = (event as InputEvent).inputType;
    if (!kind) return;
    if (kind === "historyUndo") undone += 1;
    else if (kind === "historyRedo") undone = Math.max(0, undone - 1);
    else undone = 0;
  };
  const onKey = (event: KeyboardEvent) => {
    if (undone === 0 && isRedoKey(event)) event.preventDefault();
  };
  target.addEventListener("input", onInput, { capture: true });
  target.addEventListener("keydown", onKey, { capture: true });
  return () => {
    target.removeEventListener("input", onInput, { capture: true });
    target.removeEventListener("keydown", onKey, { capture: true });
  };
}
