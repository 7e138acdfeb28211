// The prompter's line model: converts between a UTF-16 offset into the body and a scroll position,
// the y within the text element of the text at the reading line. The lines are measured once, when
// the layout is made; the text node and the element's height are read at each use.
//
// Everything is measured with the prompter's mirroring undone (MirrorFrame), because scroll
// positions are coordinates of the untransformed content.
import { MirrorFrame, type Box } from "./mirrorFrame";
import { fractionAlong, lineIndexAt, mergeLines, type LineRect } from "./lineModel";

export type { LineRect } from "./lineModel";

/**
 * A place in the text as the reading line sees it: the character there, and how far the scroll
 * position lies past that character's own, in lines, so that it survives a new text size.
 */
export interface ReadingPlace {
  offset: number;
  past: number;
}

/** Sizes that differ by less than this are the same size. */
const SAME_SIZE_PX = 0.5;

export class TextLayout {
  readonly el: HTMLElement;
  readonly lines: readonly LineRect[];
  /** The element's size when its lines were measured. */
  readonly size: { readonly width: number; readonly height: number };
  /** The text the lines were measured for. */
  readonly text: string;

  constructor(el: HTMLElement) {
    this.el = el;
    const box = el.getBoundingClientRect();
    this.size = { width: box.width, height: box.height };
    this.text = this.node?.data ?? "";
    this.lines = measureLines(el);
  }

  /**
   * Whether the lines may still describe the text: the same text at the same size. It measures no
   * character, so its cost at each use does not grow with the text. A new layout of the same size
   * (another face, another style) is not this check's to find: the holder hears of each one as it
   * comes and measures the text anew then.
   */
  describesText(): boolean {
    const box = this.el.getBoundingClientRect();
    return (
      Math.abs(box.width - this.size.width) < SAME_SIZE_PX &&
      (Math.abs(box.height - this.size.height) < SAME_SIZE_PX || sameY(box.height, this.size.height, this.size.height)) &&
      (this.node?.data ?? "") === this.text
    );
  }

  /**
   * Whether another layout of the same element found the same text in the same lines at the same size,
   * as far as the engine's rounding can tell at the text's height.
   */
  sameAs(other: TextLayout): boolean {
    const height = Math.max(this.size.height, other.size.height);
    if (other.el !== this.el || other.size.width !== this.size.width || !sameY(other.size.height, this.size.height, height)) {
      return false;
    }
    if (other.text !== this.text || other.lines.length !== this.lines.length) return false;
    return this.lines.every((line, i) => {
      const theirs = other.lines[i];
      return (
        line.left === theirs.left &&
        line.right === theirs.right &&
        sameY(line.top, theirs.top, height) &&
        sameY(line.bottom, theirs.bottom, height)
      );
    });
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
    return rect === null ? 0 : measure.scrollOf(rect);
  }

  /**
   * The place that scroll position `y` puts on the reading line: the last character whose own
   * scroll position is at or before y (the first character for a y before it, the end of the text
   * for a y past it). Scroll positions grow with the offset, so it is found by halving; `near`, a
   * place taken a moment ago, starts the search there, which a text scrolled by a few pixels finds
   * in a few measurements.
   */
  placeAt(y: number, near?: ReadingPlace): ReadingPlace {
    const node = this.node;
    if (node === null || node.length === 0) return { offset: 0, past: 0 };
    const measure = this.measurer(node);
    // Each character is measured once: the search ends on one it has measured already.
    const measured = new Map<number, number>();
    const scrollFrom = (offset: number) => {
      let at = measured.get(offset);
      if (at === undefined) measured.set(offset, (at = measure.scrollFrom(offset)));
      return at;
    };
    const before = (offset: number) => scrollFrom(offset) <= y;
    // The answer lies in low..high: `before(low)` holds, or low is 0; `before(high + 1)` fails, or
    // high is the end.
    let low = 0;
    let high = node.length;
    const hint = near === undefined ? -1 : Math.min(Math.max(0, Math.floor(near.offset) || 0), node.length);
    if (hint >= 0) {
      let step = 1;
      if (before(hint)) {
        low = hint;
        while (low + step <= node.length && before(low + step)) {
          low += step;
          step *= 2;
        }
        high = Math.min(low + step - 1, node.length);
      } else {
        high = hint - 1;
        while (high - step >= 0 && !before(high - step + 1)) {
          high -= step;
          step *= 2;
        }
        low = Math.max(high - step + 1, 0);
      }
    }
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (before(middle)) low = middle;
      else high = middle - 1;
    }
    return { offset: low, past: (y - scrollFrom(low)) / this.lineHeight };
  }

  /** The scroll position that puts a place taken in this or another layout on the reading line. */
  scrollForPlace(place: ReadingPlace): number {
    const node = this.node;
    if (node === null || node.length === 0) return 0;
    return this.measurer(node).scrollFrom(place.offset) + place.past * this.lineHeight;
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
    // The rectangle of the first measurable character at or after `offset`; null when none is.
    const firstFrom = (offset: number): Box | null => {
      for (let at = offset; at < node.length; at++) {
        const rect = char(at);
        if (rect !== null) return rect;
      }
      return null;
    };
    // The line of the first measurable character at or after `offset`; past every line when none.
    const lineFrom = (offset: number): number => {
      const rect = firstFrom(offset);
      return rect === null ? lines.length : lineIndexAt(lines, rect.top);
    };
    // The scroll position that puts a character with this rectangle on the reading line: down
    // through its line's height as it lies further along the line.
    const scrollOf = (rect: Box): number => {
      const index = lineIndexAt(lines, rect.top);
      if (index < 0) return 0;
      const line = lines[index];
      return line.top + fractionAlong(line, rect.left) * (line.bottom - line.top);
    };
    // The scroll position of the first measurable character at or after `offset`; the end of the
    // text when none is.
    const scrollFrom = (offset: number): number => {
      const rect = firstFrom(offset);
      return rect === null ? this.height : scrollOf(rect);
    };
    return { char, lineFrom, scrollOf, scrollFrom };
  }
}

/**
 * Whether two measurements of one vertical coordinate, in a text of this height, may be the same
 * place. The engine reports client coordinates in single precision against the viewport, so past a
 * magnitude of 2^24 px (a text taller than 16.7 million px) they step by 2 px, and more further down,
 * and an unchanged line measures up to two such steps apart from one scroll position to another.
 * Horizontal coordinates stay small and exact.
 */
function sameY(a: number, b: number, height: number): boolean {
  const magnitude = Math.max(Math.abs(a), Math.abs(b)) + Math.abs(height);
  return Math.abs(a - b) <= 2 * singlePrecisionStep(magnitude);
}

/** The distance between neighbouring single-precision numbers at this magnitude. */
function singlePrecisionStep(magnitude: number): number {
  return magnitude < 1 ? 0 : 2 ** (Math.floor(Math.log2(magnitude)) - 23);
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
