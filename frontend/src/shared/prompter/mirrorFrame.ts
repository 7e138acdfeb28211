// Undoes the mirroring of the prompter's scroll element for measurements. Client rectangles and the
// viewport include every ancestor's transform, while scroll positions are coordinates of the
// untransformed content; a mirrored prompter must measure its lines as if it were not mirrored.
// Only flips (scale by ±1, which is all the prompter applies) are undone; other transforms are left
// as they are.

export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

interface Flip {
  x: number;
  y: number;
  h: number;
  v: number;
}

function flipOf(element: Element): { h: number; v: number } | null {
  const transform = getComputedStyle(element).transform;
  if (!transform || transform === "none") return null;
  const m = new DOMMatrixReadOnly(transform);
  const flip = Math.abs(m.a) === 1 && Math.abs(m.d) === 1 && m.b === 0 && m.c === 0 && m.e === 0 && m.f === 0;
  return flip && (m.a < 0 || m.d < 0) ? { h: m.a, v: m.d } : null;
}

function apply(flip: Flip, x: number, y: number): [number, number] {
  return [flip.x + flip.h * (x - flip.x), flip.y + flip.v * (y - flip.y)];
}

export class MirrorFrame {
  // Outermost first.
  private readonly flips: Flip[];

  private constructor(flips: Flip[]) {
    this.flips = flips;
  }

  /** The flips that apply to `element`'s content, read from its ancestors now. */
  static of(element: Element): MirrorFrame {
    const found: { element: Element; h: number; v: number }[] = [];
    for (let node: Element | null = element; node !== null; node = node.parentElement) {
      const flip = flipOf(node);
      if (flip) found.unshift({ element: node, ...flip });
    }
    const frame = new MirrorFrame([]);
    for (const { element: flipped, h, v } of found) {
      // A flip about the element's own transform origin leaves its box where it is, so its client
      // rectangle, with the outer flips undone, is its untransformed box.
      const box = frame.box(flipped.getBoundingClientRect());
      const [ox, oy] = getComputedStyle(flipped).transformOrigin.split(" ").map(parseFloat);
      frame.flips.push({ x: box.left + (ox || 0), y: box.top + (oy || 0), h, v });
    }
    return frame;
  }

  /** A client rectangle in untransformed viewport coordinates. */
  box(rect: Box): Box {
    let [x1, y1] = [rect.left, rect.top];
    let [x2, y2] = [rect.right, rect.bottom];
    for (const flip of this.flips) {
      [x1, y1] = apply(flip, x1, y1);
      [x2, y2] = apply(flip, x2, y2);
    }
    return { top: Math.min(y1, y2), bottom: Math.max(y1, y2), left: Math.min(x1, x2), right: Math.max(x1, x2) };
  }
}
