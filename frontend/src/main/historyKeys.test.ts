import { afterEach, describe, expect, it } from "vitest";
import { guardHistoryKeys, historyKey } from "./historyKeys";

let stop = () => {};
afterEach(() => {
  stop();
  document.body.innerHTML = "";
});

function key(init: KeyboardEventInit): KeyboardEvent {
  return new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
}
const CTRL_Y = { key: "y", code: "KeyY", ctrlKey: true };
const CTRL_Z = { key: "z", code: "KeyZ", ctrlKey: true };

// Whether the key pressed on the element marked `target`, after these inputs in the textarea, goes on
// to the web view.
function goesOn(init: KeyboardEventInit, kinds: (string | null)[] = [], html = "<textarea data-target></textarea>") {
  stop = guardHistoryKeys(window);
  document.body.innerHTML = `<textarea></textarea>${html}`;
  const field = document.querySelector("textarea")!;
  for (const kind of kinds) {
    field.dispatchEvent(kind === null ? new Event("input", { bubbles: true }) : new InputEvent("input", { bubbles: true, inputType: kind }));
  }
  const press = key(init);
  (document.querySelector("[data-target]") ?? document.body).dispatchEvent(press);
  return !press.defaultPrevented;
}

describe("the history keys", () => {
  it.each([
    ["nothing has been undone", [], false],
    ["an edit, nothing undone", ["insertText"], false],
    ["an undo", ["insertText", "historyUndo"], true],
    ["two undos, one redone", ["insertText", "insertText", "historyUndo", "historyUndo", "historyRedo"], true],
    ["every undo redone", ["insertText", "historyUndo", "historyRedo"], false],
    ["a new edit after an undo", ["insertText", "historyUndo", "insertText"], false],
    ["a deletion after an undo", ["insertText", "historyUndo", "deleteContentBackward"], false],
    ["a paste after an undo", ["insertText", "historyUndo", "insertFromPaste"], false],
    ["a slider moved after an undo (no text edit)", ["insertText", "historyUndo", null], true],
  ])("after %s (%j), a redo goes on: %s", (_what, kinds, redo) => {
    expect(goesOn(CTRL_Y, kinds as (string | null)[])).toBe(redo);
  });

  it("a new guard starts with nothing to redo", () => {
    expect(goesOn(CTRL_Y, ["historyUndo"])).toBe(true);
    stop();
    expect(goesOn(CTRL_Y)).toBe(false);
  });

  it.each([
    ["the body", "<textarea data-target></textarea>", true],
    ["the title", '<input data-target type="text">', true],
    ["a button", "<button data-target>Start</button>", false],
    ["a slider", '<input data-target type="range">', false],
    ["a checkbox", '<input data-target type="checkbox">', false],
    ["the page itself", "", false],
  ])("pressed on %s, undo and redo go on: %s", (_what, html, goes) => {
    expect(goesOn(CTRL_Z, ["insertText"], html)).toBe(goes);
    stop();
    expect(goesOn(CTRL_Y, ["insertText", "historyUndo"], html)).toBe(goes);
  });

  it.each([
    ["Ctrl+Z", CTRL_Z, "undo"],
    ["Ctrl+Z with Caps Lock", { key: "Z", code: "KeyZ", ctrlKey: true }, "undo"],
    ["Ctrl+Z on a Cyrillic layout", { key: "я", code: "KeyZ", ctrlKey: true }, "undo"],
    ["Ctrl+Y", CTRL_Y, "redo"],
    ["Ctrl+Shift+Z", { key: "Z", code: "KeyZ", ctrlKey: true, shiftKey: true }, "redo"],
    ["Ctrl+Shift+Z with Caps Lock", { key: "z", code: "KeyZ", ctrlKey: true, shiftKey: true }, "redo"],
    ["Ctrl+Shift+Z on a Cyrillic layout", { key: "Я", code: "KeyZ", ctrlKey: true, shiftKey: true }, "redo"],
    ["Ctrl+Shift+Y", { key: "Y", code: "KeyY", ctrlKey: true, shiftKey: true }, null],
    ["Ctrl+Alt+Z", { key: "z", code: "KeyZ", ctrlKey: true, altKey: true }, null],
    ["Z alone", { key: "z", code: "KeyZ" }, null],
    ["Ctrl+V", { key: "v", code: "KeyV", ctrlKey: true }, null],
  ])("%s is %s", (_what, init, kind) => {
    expect(historyKey(key(init))).toBe(kind);
  });
});
