// The overlay window's root component. The prompter is still to come; until then the page renders
// nothing inside its root.
export function OverlayApp() {
  return null;
}
