// Injected into every page of the program before its own scripts: the command call and the log call.
// window.__LUMEN_SHELL__.invoke(command, args) -> Promise of the JSON answer; rejects with the
// command's failure value (a message string for the program's commands).
(() => {
  "use strict";
  if (window.__LUMEN_SHELL__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumenscrivet;

  // One function for every answer: nothing is allocated for it per call.
  function settle(reply) {
    const answer = typeof reply === "string" ? JSON.parse(reply) : reply;
    if (answer && Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
    return answer ? answer.ok : undefined;
  }

  function invoke(command, args) {
    if (typeof command !== "string") return Promise.reject("command name must be a string");
    if (!channel) return Promise.reject("the command channel is not available");
    let message;
    try {
      message = JSON.stringify({ cmd: command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(settle);
  }

  // The place in the page script that called log(): the first stack frame outside this file.
  function callerLocation() {
    const frames = String(new Error().stack || "").split("\n");
    return (frames[2] || frames[1] || "").replace(/^[^@]*@/, "");
  }

  function log(level, message) {
    return invoke("plugin:log|log", { level: String(level), message: String(message), location: callerLocation() });
  }

  const shell = {};
  Object.defineProperty(shell, "invoke", { value: invoke, enumerable: true });
  Object.defineProperty(shell, "log", { value: log, enumerable: true });
  Object.defineProperty(window, "__LUMEN_SHELL__", { value: shell });
})();
