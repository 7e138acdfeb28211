import { afterEach, describe, expect, it } from "vitest";
import { guardRedo, isRedoKey } from "./redoGuard";

let stop = () => {};
afterEach(() => stop());

function key(init: KeyboardEventInit): KeyboardEvent {
  return new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
}

// Whether a Ctrl+Y pressed in the field after these inputs goes on to the web view.
function redoGoesOn(kinds: (string | null)[]): boolean {
  stop = guardRedo(window);
  document.body.innerHTML = "<textarea></textarea>";
  const field = document.querySelector("textarea")!;
  for (const kind of kinds) {
    field.dispatchEvent(kind === null ? new Event("input", { bubbles: true }) : new InputEvent("input", { bubbles: true, inputType: kind }));
  }
  const press = key({ key: "y", code: "KeyY", ctrlKey: true });
  field.dispatchEvent(press);
  return !press.defaultPrevented;
}

describe("the redo guard", () => {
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
  ])("after %s (%j), Ctrl+Y goes on: %s", (_what, kinds, goesOn) => {
    expect(redoGoesOn(kinds as (string | null)[])).toBe(goesOn);
  });

  it("a new guard starts with nothing to redo", () => {
    expect(redoGoesOn(["historyUndo"])).toBe(true);
    stop();
    expect(redoGoesOn([])).toBe(false);
  });

  it.each([
    ["Ctrl+Y", { key: "y", code: "KeyY", ctrlKey: true }, true],
    ["Ctrl+Shift+Z", { key: "Z", code: "KeyZ", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+Shift+Z with Caps Lock", { key: "z", code: "KeyZ", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+Shift+Z on a Cyrillic layout", { key: "Я", code: "KeyZ", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+Z", { key: "z", code: "KeyZ", ctrlKey: true }, false],
    ["Ctrl+Shift+Y", { key: "Y", code: "KeyY", ctrlKey: true, shiftKey: true }, false],
    ["Ctrl+Alt+Y", { key: "y", code: "KeyY", ctrlKey: true, altKey: true }, false],
    ["Y alone", { key: "y", code: "KeyY" }, false],
    ["Ctrl+V", { key: "v", code: "KeyV", ctrlKey: true }, false],
  ])("%s is a redo key: %s", (_what, init, redo) => {
    expect(isRedoKey(key(init))).toBe(redo);
  });
});
