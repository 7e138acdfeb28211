// The arithmetic of the prompter's line model, apart from the document: how client rectangles of
// the text become lines, and which line a text y belongs to.
import type { Box } from "./mirrorFrame";

/** One visual line, relative to the top-left corner of the text element's box. */
export interface LineRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** Rectangles whose tops differ by less than this share a line. */
const SAME_LINE_PX = 2;

/**
 * Lines from the text's client rectangles in text order. Only the last line is compared, so the
 * pieces of one visual line (runs in other fonts or directions) become one line.
 */
export function mergeLines(rects: Iterable<Box>, origin: { top: number; left: number }): LineRect[] {
  const lines: LineRect[] = [];
  for (const rect of rects) {
    if (rect.right - rect.left === 0 && rect.bottom - rect.top === 0) continue;
    const top = rect.top - origin.top;
    const bottom = rect.bottom - origin.top;
    const left = rect.left - origin.left;
    const right = rect.right - origin.left;
    const last = lines[lines.length - 1];
    if (last && Math.abs(last.top - top) < SAME_LINE_PX) {
      last.left = Math.min(last.left, left);
      last.right = Math.max(last.right, right);
      last.bottom = Math.max(last.bottom, bottom);
    } else {
      lines.push({ top, bottom, left, right });
    }
  }
  return lines;
}

/**
 * The index of the line a text y belongs to: the first line with y < bottom − 1 (a y less than a
 * pixel above a line's bottom counts for the next line), else the last line; −1 without lines.
 */
export function lineIndexAt(lines: readonly LineRect[], y: number): number {
  for (let i = 0; i < lines.length; i++) {
    if (y < lines[i].bottom - 1) return i;
  }
  return lines.length - 1;
}

/** How far along its line an x lies, 0..1; 0 on a line of no width. */
export function fractionAlong(line: LineRect, x: number): number {
  if (!(line.right > line.left)) return 0;
  const fraction = (x - line.left) / (line.right - line.left);
  return Math.min(1, Math.max(0, fraction));
}
