// Injected after ipc.js: window dragging from the page. A press of the left button on an element
// inside [data-lumen-drag-region] moves the window (a double click toggles maximise), unless the
// press is on a control; a press on [data-lumen-resize-grip] resizes it from that edge
// (default SouthEast).
(() => {
  "use strict";
  const shell = window.__LUMEN_SHELL__;
  if (!shell || window.__LUMEN_SHELL_WINDOW__) return;
  Object.defineProperty(window, "__LUMEN_SHELL_WINDOW__", { value: true });
  const controls = "button, a, input, textarea, select, label, [contenteditable=''], [contenteditable='true'], [data-lumen-no-drag]";

  function call(command, args) {
    shell.invoke(command, args).catch(() => {});
  }

  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    const grip = event.target.closest("[data-lumen-resize-grip]");
    if (grip) {
      event.preventDefault();
      call("plugin:window|start_resize_dragging", { value: grip.getAttribute("data-lumen-resize-grip") || "SouthEast" });
      return;
    }
    const region = event.target.closest("[data-lumen-drag-region]");
    if (!region) return;
    const control = event.target.closest(controls);
    if (control && region.contains(control)) return;
    event.preventDefault();
    if (event.detail === 2) call("plugin:window|internal_toggle_maximize", {});
    else call("plugin:window|start_dragging", {});
  });
})();
