import { afterEach, describe, expect, it } from "vitest";
import { suppressContextMenu } from "./contextMenu";

suppressContextMenu(window);

afterEach(() => {
  document.body.innerHTML = "";
});

// Whether the web view may show its own menu for a right click on the element marked `target`.
function menuShown(html: string): boolean {
  document.body.innerHTML = html;
  const target = document.querySelector("[data-target]") ?? document.body;
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return !event.defaultPrevented;
}

describe("the context-menu guard", () => {
  it.each([
    ["a text input (the title field)", true, '<input data-target type="text">'],
    ["a textarea (the body field)", true, "<textarea data-target></textarea>"],
    ["a range input", true, '<input data-target type="range">'],
    ["a checkbox", true, '<input data-target type="checkbox">'],
    ["an editable element", true, '<div data-target contenteditable="true"></div>'],
    ["an element inside an editable one", true, '<div contenteditable=""><b data-target>x</b></div>'],
    ["an element editing is switched off in", false, '<div data-target contenteditable="false"></div>'],
    ["a button", false, "<button data-target>Start</button>"],
    ["text outside any field", false, "<p data-target>Good morning</p>"],
    ["the page itself", false, ""],
  ])("%s: menu shown %s", (_, shown, html) => {
    expect(menuShown(html)).toBe(shown);
  });

  it("a target that is not an element gets no menu", () => {
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
