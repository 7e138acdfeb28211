// The context-menu guard: the web view's own menu (cut, copy, paste) opens only in text fields.
const TEXT_FIELDS = "input, textarea, [contenteditable=''], [contenteditable='true']";

let installed = false;

export function allowsContextMenu(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TEXT_FIELDS) !== null;
}

export function suppressContextMenu(win: Window = window): void {
  if (installed) return;
  installed = true;
  win.addEventListener(
    "contextmenu",
    (event) => {
      if (!allowsContextMenu(event.target)) event.preventDefault();
    },
    { capture: true },
  );
}
