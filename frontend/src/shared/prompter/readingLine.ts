// Where the reading line sits in the prompter view, and the lengths drawn from it. The view is a size
// container, so `cqh` is a hundredth of its height.
import type { Appearance } from "../types";

/** The reading line never sits closer to the top than this many lines. */
export const MIN_READING_LINE_LINES = 1.5;

/** The line spacing D, in CSS pixels. */
export function lineSpacing(appearance: Appearance): number {
  return appearance.font_size * appearance.line_height;
}

/** The reading line's distance C from the top of the view, as a CSS length. */
export function readingLineOffset(appearance: Appearance): string {
  const fraction = appearance.reading_line * 100;
  const least = MIN_READING_LINE_LINES * lineSpacing(appearance);
  return `min(max(${fraction}cqh, ${least}px), 50cqh)`;
}

/** Fully visible down to one and a half lines below the reading line, then fading to the bottom. */
export function fadeMask(appearance: Appearance): string {
  const below = 1.5 * lineSpacing(appearance);
  return `linear-gradient(to bottom, black calc(${readingLineOffset(appearance)} + ${below}px), transparent 100%)`;
}

/** The marker covers the middle three fifths of the line whose top is at the reading line. */
export function markerPlacement(appearance: Appearance): { top: string; height: string } {
  const spacing = lineSpacing(appearance);
  return {
    top: `calc(${readingLineOffset(appearance)} + ${0.2 * spacing}px)`,
    height: `${0.6 * spacing}px`,
  };
}

export function mirrorTransform(appearance: Appearance): string {
  return `scale(${appearance.mirror_horizontal ? -1 : 1}, ${appearance.mirror_vertical ? -1 : 1})`;
}
