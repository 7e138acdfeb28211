import { describe, expect, it } from "vitest";
import { placeTooltip, tooltipPosition, type AnchorRect } from "./placeTooltip";

// A 40 x 20 tooltip in a 1000 x 600 window.
const W = 1000;
const H = 600;
const at = (left: number, top: number, width = 36, height = 36): AnchorRect => ({ left, top, width, height });

describe("placeTooltip", () => {
  it.each([
    ["top", { left: 498, top: 274 }],
    ["bottom", { left: 498, top: 342 }],
    ["left", { left: 454, top: 308 }],
    ["right", { left: 542, top: 308 }],
  ] as const)("puts it %s of the anchor, 6 px away and centred", (side, expected) => {
    expect(placeTooltip(side, at(500, 300), 40, 20, W, H, true)).toEqual(expected);
  });

  it.each([
    ["top", at(500, 10)],
    ["bottom", at(500, 560)],
    ["left", at(10, 300)],
    ["right", at(950, 300)],
  ] as const)("a strict fit fails on the %s side when it crosses the margin", (side, anchor) => {
    expect(placeTooltip(side, anchor, 40, 20, W, H, true)).toBeNull();
  });

  it("touching the margin exactly still fits", () => {
    expect(placeTooltip("top", at(500, 32), 40, 20, W, H, true)).toEqual({ left: 498, top: 6 });
  });

  it("a strict fit is still kept inside the window along the other axis", () => {
    expect(placeTooltip("bottom", at(0, 100, 10, 10), 40, 20, W, H, true)).toEqual({ left: 6, top: 116 });
  });
});

describe("tooltipPosition", () => {
  it("goes below an anchor at the top edge when asked for top", () => {
    expect(tooltipPosition("top", at(500, 4), 40, 20, W, H)).toEqual({ left: 498, top: 46 });
  });

  it("goes above an anchor at the bottom edge when asked for bottom", () => {
    expect(tooltipPosition("bottom", at(500, 560), 40, 20, W, H)).toEqual({ left: 498, top: 534 });
  });

  it("goes right of an anchor at the left edge when asked for left", () => {
    expect(tooltipPosition("left", at(2, 300), 40, 20, W, H)).toEqual({ left: 44, top: 308 });
  });

  it("stays on the asked side, clamped 6 px inside, when neither side fits", () => {
    // A window just taller than the anchor: neither above nor below has room.
    expect(tooltipPosition("top", at(500, 10, 36, 36), 40, 20, W, 56)).toEqual({ left: 498, top: 6 });
  });

  it("a tooltip wider than the window sits 6 px from its left edge", () => {
    expect(tooltipPosition("bottom", at(50, 100), 300, 20, 200, H)).toEqual({ left: 6, top: 142 });
  });
});
