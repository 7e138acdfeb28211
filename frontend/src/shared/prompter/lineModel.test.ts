import { describe, expect, it } from "vitest";
import { fractionAlong, lineIndexAt, mergeLines } from "./lineModel";

const rect = (top: number, bottom: number, left: number, right: number) => ({ top, bottom, left, right });

describe("merging client rectangles into lines", () => {
  it("joins rectangles whose tops differ by less than 2 px, keeping the first top, and relates them to the origin", () => {
    const lines = mergeLines(
      [rect(110, 140, 20, 60), rect(111.9, 143, 60, 90), rect(108.5, 139, 5, 10), rect(150, 180, 20, 70)],
      { top: 100, left: 10 },
    );
    expect(lines).toEqual([rect(10, 43, -5, 80), rect(50, 80, 10, 60)]);
  });

  it.each([
    ["a difference of exactly 2 px starts a line", [rect(0, 30, 0, 10), rect(2, 30, 10, 20)], 2],
    ["only the last line is compared", [rect(0, 30, 0, 10), rect(40, 70, 0, 10), rect(1, 30, 0, 10)], 3],
    ["an empty rectangle is skipped", [rect(0, 30, 0, 10), rect(40, 40, 5, 5), rect(1, 30, 10, 20)], 1],
    ["a rectangle of no width but some height is a line", [rect(0, 30, 0, 10), rect(40, 70, 5, 5)], 2],
  ])("%s", (_case, rects, count) => {
    expect(mergeLines(rects, { top: 0, left: 0 })).toHaveLength(count);
  });
});

describe("the line at a text y", () => {
  const lines = [rect(0, 30, 0, 100), rect(37.5, 67.5, 0, 100), rect(75, 105, 0, 100)];
  it.each([
    [-50, 0],
    [28.9, 0],
    [29, 1],
    [36, 1],
    [66.4, 1],
    [66.5, 2],
    [1000, 2],
  ])("y %d is on line %d", (y, index) => {
    expect(lineIndexAt(lines, y)).toBe(index);
  });

  it("is -1 without lines", () => {
    expect(lineIndexAt([], 10)).toBe(-1);
  });
});

describe("the fraction along a line", () => {
  it.each([
    [rect(0, 30, 20, 120), 20, 0],
    [rect(0, 30, 20, 120), 70, 0.5],
    [rect(0, 30, 20, 120), 500, 1],
    [rect(0, 30, 20, 120), -5, 0],
    [rect(0, 30, 50, 50), 50, 0],
  ])("of %j at x %d is %d", (line, x, fraction) => {
    expect(fractionAlong(line, x)).toBe(fraction);
  });
});
