import { describe, expect, it } from "vitest";
import { offsetThroughEdit, placeThroughEdit } from "./placeThroughEdit";

// The place is on the "L" of "Line 3" (offset 14) in each case. An insert or a deletion that could lie
// at several places is read at the earliest.
const TEXT = "Line 1\nLine 2\nLine 3 here\nLine 4\n";
const AT = TEXT.indexOf("Line 3");

describe("a place carried through an edit", () => {
  it.each([
    ["no edit", TEXT, AT, false],
    ["an insert at the start", "New\nNew\n" + TEXT, AT + 8, false],
    ["a deletion above", TEXT.replace("Line 2\n", ""), AT - 7, false],
    ["a line inserted above that begins as its own does", TEXT.replace("Line 3", "Line 3a\nLine 3"), AT + 8, false],
    ["a line above replaced by a longer one", TEXT.replace("Line 2", "Line two and more"), AT + 11, false],
    ["an insert right before the place", TEXT.replace("Line 3", "xyzLine 3"), AT + 3, false],
    ["an insert right after the place", TEXT.replace("Line 3", "Lxyzine 3"), AT, false],
    ["words changed later on the line", TEXT.replace("here", "there and back"), AT, false],
    ["text added at the end", TEXT + "Line 5\n", AT, false],
    ["everything after it deleted", TEXT.slice(0, AT + 1), AT, false],
    // Its line deleted: the deletion may as well be read as "3 here\nLine " after its "L", which stays.
    ["its line deleted", TEXT.replace("Line 3 here\n", ""), AT, false],
    // Covered: the nearest character kept, the one after it when both are as near.
    ["its own character replaced", TEXT.replace("Line 3", "Xine 3"), AT + 1, true],
    ["a stretch around it deleted, nearer its start", TEXT.replace("2\nLine 3 h", ""), AT - 3, true],
    ["a stretch around it deleted, as near both ends", TEXT.replace("ne 2\nLine 3", ""), 9, true],
    ["everything from the line before it deleted", TEXT.slice(0, 7), 6, true],
    ["the whole text replaced", "Something else", AT, true],
    ["the whole text replaced by a shorter one", "Short", 5, true],
    ["the whole text deleted", "", 0, true],
  ])("%s", (_case, after, offset, covered) => {
    expect(offsetThroughEdit(AT, TEXT, after)).toEqual({ offset, covered });
  });

  it("keeps an offset at or past the end at the end", () => {
    expect(offsetThroughEdit(TEXT.length, TEXT, "abc" + TEXT)).toEqual({ offset: TEXT.length + 3, covered: false });
    expect(offsetThroughEdit(TEXT.length + 9, TEXT, "abc")).toEqual({ offset: 3, covered: false });
  });

  it("keeps the distance past a character kept, and starts at one that stands in for it", () => {
    expect(placeThroughEdit({ offset: AT, past: 0.25 }, TEXT, "New\n" + TEXT)).toEqual({ offset: AT + 4, past: 0.25 });
    expect(placeThroughEdit({ offset: AT, past: 0.25 }, TEXT, TEXT.replace("Line 3", "Xine 3"))).toEqual({ offset: AT + 1, past: 0 });
  });
});
