// The prompter's held line model, made anew whenever the text is laid out anew, and the reader's
// place kept across each new layout. A scroll position is a pixel of one layout only: kept as it is, a
// larger text would put earlier words on the reading line and a smaller one later words. So the place
// on the reading line is noted whenever the text scrolls, and after a new layout the text is scrolled
// to put the same place there, before the page is painted.
//
// New layouts come from another size of the text element (a text size, a window width), another style
// of the same size (the alignment), a new body (the place carried through the edit), and a font face
// that arrives after the text was laid out in a fallback face. Each is measured where it is heard of:
// the size observer, the style observer, the watch on font faces (a late face changes neither size nor
// style, and the size observer compares with the size at the last rendering update, which a face that
// arrives before that update restores) and the effect of a new body. Between a change and its report
// (a width the size observer has yet to report, a body not yet observed) the model is checked before
// each use, for its size and text only, and one that no longer fits is made anew first. The check
// measures no character, since one such measurement costs milliseconds on a long text.
import { useEffect, useRef, type RefObject } from "react";
import { placeThroughEdit } from "./placeThroughEdit";
import { TextLayout, type ReadingPlace } from "./TextLayout";

/** Told after each new layout, once the text has been put back at the reader's place. */
export type Relaid = (previous: TextLayout | null, next: TextLayout) => void;

export interface HeldLayout {
  /**
   * The line model of the text as it is laid out now: the held one while it describes the text,
   * else one made anew first, as any new layout is (the place kept, the new layout told).
   */
  inUse(): TextLayout;
}

export function useHeldLayout(
  scrollEl: HTMLElement | null,
  textEl: HTMLElement | null,
  body: string,
  relaid: RefObject<Relaid | null>,
): HeldLayout {
  const layout = useRef<TextLayout | null>(null);
  // The place on the reading line, and the text its offset counts in.
  const place = useRef<{ at: ReadingPlace; text: string } | null>(null);
  // Lays the text out anew, for as long as the elements are there.
  const upkeep = useRef<(() => void) | null>(null);
  const held = useRef<HeldLayout | null>(null);
  held.current ??= {
    inUse() {
      if (layout.current === null || !layout.current.describesText()) upkeep.current?.();
      if (layout.current === null) throw new Error("the prompter's text is not there to lay out");
      return layout.current;
    },
  };

  useEffect(() => {
    if (textEl === null || scrollEl === null) return;
    // The scroll position that the noted place belongs to: a scroll event there has nothing new.
    let notedAt = NaN;
    const note = () => {
      const current = layout.current;
      if (current === null || scrollEl.scrollTop === notedAt) return;
      // A model that no longer describes the text (the window has just changed its width, and the
      // observer has yet to report, or a face has just arrived) would note the wrong place: the text
      // is laid out anew first, at the place from before.
      if (!current.describesText()) {
        measure();
        return;
      }
      place.current = { at: current.placeAt(scrollEl.scrollTop, place.current?.at), text: current.text };
      notedAt = scrollEl.scrollTop;
    };
    const measure = () => {
      const previous = layout.current;
      const next = new TextLayout(textEl);
      // A style change that moved nothing, or the size observer reporting what a style change
      // already measured, keeps the layout and the place.
      const unchanged = previous !== null && next.sameAs(previous);
      if (!unchanged) layout.current = next;
      const kept = place.current;
      if (kept === null) {
        note();
        return;
      }
      if (unchanged) return;
      // An edited body: the place is an offset into the text before the edit.
      const carried = kept.text === next.text ? kept : { at: placeThroughEdit(kept.at, kept.text, next.text), text: next.text };
      place.current = carried;
      const y = next.scrollForPlace(carried.at);
      if (Math.abs(scrollEl.scrollTop - y) >= 0.5) scrollEl.scrollTop = y;
      notedAt = scrollEl.scrollTop;
      relaid.current?.(previous, next);
    };
    upkeep.current = measure;
    // The observer also reports once when it starts. A new body may keep the size, so it observes
    // afresh, which measures the new text.
    const resized = new ResizeObserver(measure);
    resized.observe(textEl);
    const restyled = new MutationObserver(measure);
    restyled.observe(textEl, { attributes: true, attributeFilter: ["style", "class"] });
    scrollEl.addEventListener("scroll", note, { passive: true });
    return () => {
      if (upkeep.current === measure) upkeep.current = null;
      resized.disconnect();
      restyled.disconnect();
      scrollEl.removeEventListener("scroll", note);
    };
  }, [scrollEl, textEl, body, relaid]);

  // A face is fetched on its first use; the text is laid out in it once it has come, in the task that
  // settles its promise, and neither observer need hear of it.
  useEffect(() => {
    let alive = true;
    for (const face of fontFaces()) {
      if (face.status === "loaded") continue;
      face.loaded.then(
        () => {
          if (alive) upkeep.current?.();
        },
        () => {},
      );
    }
    return () => {
      alive = false;
    };
  }, []);

  return held.current;
}

function fontFaces(): FontFace[] {
  const fonts = typeof document === "undefined" ? undefined : document.fonts;
  return fonts === undefined ? [] : Array.from(fonts as unknown as Iterable<FontFace>);
}
