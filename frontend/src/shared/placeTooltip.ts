// Where a tooltip goes: beside its anchor on the asked side, on the opposite side when the asked one
// has no room, else on the asked side pushed inside the window.
export type TooltipSide = "top" | "bottom" | "left" | "right";

export interface AnchorRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface TooltipPosition {
  left: number;
  top: number;
}

export const TOOLTIP_GAP = 6;
export const TOOLTIP_MARGIN = 6;

const OPPOSITE: Record<TooltipSide, TooltipSide> = { top: "bottom", bottom: "top", left: "right", right: "left" };

/** One try on one side; a strict try gives null when the tooltip crosses the margin on that side. */
export function placeTooltip(
  side: TooltipSide,
  anchor: AnchorRect,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
  strict: boolean,
): TooltipPosition | null {
  let left = anchor.left + anchor.width / 2 - width / 2;
  let top = anchor.top + anchor.height / 2 - height / 2;
  if (side === "top") top = anchor.top - TOOLTIP_GAP - height;
  else if (side === "bottom") top = anchor.top + anchor.height + TOOLTIP_GAP;
  else if (side === "left") left = anchor.left - TOOLTIP_GAP - width;
  else left = anchor.left + anchor.width + TOOLTIP_GAP;

  if (strict) {
    const crosses =
      (side === "top" && top < TOOLTIP_MARGIN) ||
      (side === "bottom" && top + height > viewHeight - TOOLTIP_MARGIN) ||
      (side === "left" && left < TOOLTIP_MARGIN) ||
      (side === "right" && left + width > viewWidth - TOOLTIP_MARGIN);
    if (crosses) return null;
  }
  // Clamped against the far edge first, so a tooltip too big for the window sits at the near margin.
  left = Math.max(TOOLTIP_MARGIN, Math.min(left, viewWidth - width - TOOLTIP_MARGIN));
  top = Math.max(TOOLTIP_MARGIN, Math.min(top, viewHeight - height - TOOLTIP_MARGIN));
  return { left, top };
}

/** The position used: asked side strict, then the opposite side strict, then the asked side clamped. */
export function tooltipPosition(
  side: TooltipSide,
  anchor: AnchorRect,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
): TooltipPosition {
  return (
    placeTooltip(side, anchor, width, height, viewWidth, viewHeight, true) ??
    placeTooltip(OPPOSITE[side], anchor, width, height, viewWidth, viewHeight, true) ??
    (placeTooltip(side, anchor, width, height, viewWidth, viewHeight, false) as TooltipPosition)
  );
}
