// The prompter's line model: converts between a UTF-16 offset into the body and a scroll position,
// the y within the text element of the text at the reading line. The lines are measured once, when
// the layout is made; the text node and the element's height are read at each use.
//
// Everything is measured with the prompter's mirroring undone (MirrorFrame), because scroll
// positions are coordinates of the untransformed content.
import { MirrorFrame, type Box } from "./mirrorFrame";
import { fractionAlong, lineIndexAt, mergeLines, type LineRect } from "./lineModel";

export type { LineRect } from "./lineModel";

export class TextLayout {
  readonly el: HTMLElement;
  readonly lines: readonly LineRect[];

  constructor(el: HTMLElement) {
    this.el = el;
    this.lines = measureLines(el);
  }

  /** The element's only child when that is its text; none for an empty body. */
  get node(): Text | null {
    const child = this.el.firstChild;
    return child !== null && child.nodeType === Node.TEXT_NODE ? (child as Text) : null;
  }

  get height(): number {
    return this.el.getBoundingClientRect().height;
  }

  get lineHeight(): number {
    const first = this.lines[0];
    return first ? first.bottom - first.top : 1;
  }

  /** The scroll position that puts the character at `offset` on the reading line. */
  scrollFor(offset: number): number {
    const node = this.node;
    if (node === null || node.length === 0) return 0;
    if (offset >= node.length) return this.height;
    const measure = this.measurer(node);
    const rect = measure.char(Math.max(0, Math.floor(offset) || 0));
    if (rect === null) return 0;
    const index = lineIndexAt(this.lines, rect.top);
    if (index < 0) return 0;
    const line = this.lines[index];
    return line.top + fractionAlong(line, rect.left) * (line.bottom - line.top);
  }

  /**
   * The offset of the first character of the line at text y. Found from the characters' own
   * rectangles rather than by a hit test at the line's left end, so a layer over the text (the
   * overlay's toolbar strip, faded out but still there) cannot take the hit.
   */
  offsetAt(y: number): number {
    const node = this.node;
    if (node === null) return 0;
    const index = lineIndexAt(this.lines, y);
    if (index <= 0) return 0;
    const measure = this.measurer(node);
    // The line of a character never goes down as its offset grows: search for the first one on
    // the line or past it.
    let low = 0;
    let high = node.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (measure.lineFrom(middle) >= index) high = middle;
      else low = middle + 1;
    }
    return low < node.length ? low : 0;
  }

  private measurer(node: Text) {
    const frame = MirrorFrame.of(this.el);
    const origin = frame.box(this.el.getBoundingClientRect());
    const range = document.createRange();
    const lines = this.lines;
    // The rectangle of one code unit, relative to the element's box; null when it has none.
    const char = (offset: number): Box | null => {
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      const rect = glyphRect(range.getClientRects());
      if (rect === undefined) return null;
      const box = frame.box(rect);
      return { top: box.top - origin.top, bottom: box.bottom - origin.top, left: box.left - origin.left, right: box.right - origin.left };
    };
    // The line of the first measurable character at or after `offset`; past every line when none.
    const lineFrom = (offset: number): number => {
      for (let at = offset; at < node.length; at++) {
        const rect = char(at);
        if (rect !== null) return lineIndexAt(lines, rect.top);
      }
      return lines.length;
    };
    return { char, lineFrom };
  }
}

// WebKit reports a character that begins a line with an empty rectangle at the end of the line
// before it, then its own; taking the first would put every line's first character on the line
// above. The first rectangle with a width is the character's; one without (a line break) stands
// where it is.
function glyphRect(rects: DOMRectList): DOMRect | undefined {
  for (const rect of rects) {
    if (rect.width > 0) return rect;
  }
  return rects[0];
}

function measureLines(el: HTMLElement): LineRect[] {
  const child = el.firstChild;
  if (child === null || child.nodeType !== Node.TEXT_NODE) return [];
  const frame = MirrorFrame.of(el);
  const range = document.createRange();
  range.selectNodeContents(child);
  const rects = Array.from(range.getClientRects(), (rect) => frame.box(rect));
  const origin = frame.box(el.getBoundingClientRect());
  return mergeLines(rects, origin);
}
