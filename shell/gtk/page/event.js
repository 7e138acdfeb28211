// Injected after ipc.js: event subscriptions. window.__LUMEN_SHELL__.listen(event, callback)
// -> Promise of the release function; the callback gets { event, id, payload }.
(() => {
  "use strict";
  const shell = window.__LUMEN_SHELL__;
  if (!shell || shell.listen) return;
  const handlers = new Map();
  let nextId = 1;

  function unlisten(event, id) {
    if (!handlers.delete(id)) return Promise.resolve();
    return shell.invoke("plugin:event|unlisten", { event, eventId: id });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise.reject("listen needs a callback");
    const id = nextId++;
    handlers.set(id, { event, callback });
    return shell.invoke("plugin:event|listen", { event, handler: id }).then(
      () => () => unlisten(event, id),
      (error) => {
        handlers.delete(id);
        throw error;
      },
    );
  }

  // Called by the shell with the ids subscribed to the event and the payload as JSON text.
  function dispatch(event, ids, payloadJson) {
    const payload = JSON.parse(payloadJson);
    for (const id of ids) {
      const entry = handlers.get(id);
      if (entry && entry.event === event) {
        try {
          entry.callback({ event, id, payload });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    }
  }

  Object.defineProperty(shell, "listen", { value: listen, enumerable: true });
  Object.defineProperty(shell, "emit", {
    value: (event, payload) => shell.invoke("plugin:event|emit", { event, payload }),
    enumerable: true,
  });
  Object.defineProperty(window, "__LUMEN_SHELL_EVENTS__", { value: Object.freeze({ dispatch }) });
})();
