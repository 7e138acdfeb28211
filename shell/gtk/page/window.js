// Injected after ipc.js: window dragging from the page. A press of the left button directly on an
// element marked [data-lumen-drag-region], on its own background and not on a text, a control or any
// other element inside it, moves the window (a double click toggles maximise); a press on
// [data-lumen-resize-grip] resizes it from that edge (default SouthEast).
(() => {
  "use strict";
  const shell = window.__LUMEN_SHELL__;
  if (!shell || window.__LUMEN_SHELL_WINDOW__) return;
  Object.defineProperty(window, "__LUMEN_SHELL_WINDOW__", { value: true });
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
    // The region itself only: a press on anything inside it (a heading, a control, the brand mark)
    // leaves the window where it is.
    if (!event.target.hasAttribute("data-lumen-drag-region")) return;
    event.preventDefault();
    if (event.detail === 2) call("plugin:window|internal_toggle_maximize", {});
    else call("plugin:window|start_dragging", {});
  });
})();
