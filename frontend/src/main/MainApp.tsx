// The main window's root component. Its content (script library, editor, style panel, update notice)
// is still to come; until then the page renders nothing inside its root.
export function MainApp() {
  return null;
}
