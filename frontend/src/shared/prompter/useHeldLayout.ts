// The prompter's held line model, made anew whenever the text is laid out anew (another size of the
// text element: a text size, a window width; another style of the same size: the alignment; a new
// body), and the reader's place kept across each new layout. A scroll position is a pixel of one
// layout only: kept as it is, a larger text would put earlier words on the reading line and a
// smaller one later words. So the place on the reading line is noted whenever the text scrolls, and
// after a new layout the text is scrolled to put the same place there, before the page is painted.
import { useEffect, useRef, type RefObject } from "react";
import { TextLayout, type ReadingPlace } from "./TextLayout";

/** Told after each new layout, once the text has been put back at the reader's place. */
export type Relaid = (previous: TextLayout | null, next: TextLayout) => void;

export function useHeldLayout(
  scrollEl: HTMLElement | null,
  textEl: HTMLElement | null,
  body: string,
  relaid: RefObject<Relaid | null>,
): RefObject<TextLayout | null> {
  const layout = useRef<TextLayout | null>(null);
  const place = useRef<ReadingPlace | null>(null);

  useEffect(() => {
    if (textEl === null || scrollEl === null) return;
    // The scroll position that the noted place belongs to: a scroll event there has nothing new.
    let notedAt = NaN;
    const note = () => {
      const current = layout.current;
      if (current === null || scrollEl.scrollTop === notedAt) return;
      // A layout that no longer describes the text (the window has just changed its width, and the
      // observer has yet to report) would note the wrong place; the new layout keeps the old one.
      if (!current.describesText()) return;
      place.current = current.placeAt(scrollEl.scrollTop, place.current ?? undefined);
      notedAt = scrollEl.scrollTop;
    };
    const measure = () => {
      const previous = layout.current;
      const next = new TextLayout(textEl);
      // A style change that moved nothing, or the size observer reporting what a style change
      // already measured, keeps the layout and the place.
      const unchanged = previous !== null && next.sameAs(previous);
      if (!unchanged) layout.current = next;
      if (place.current === null) {
        note();
        return;
      }
      if (unchanged) return;
      const y = next.scrollForPlace(place.current);
      if (Math.abs(scrollEl.scrollTop - y) >= 0.5) scrollEl.scrollTop = y;
      notedAt = scrollEl.scrollTop;
      relaid.current?.(previous, next);
    };
    // The observer also reports once when it starts. A new body may keep the size, so it observes
    // afresh, which measures the new text.
    const resized = new ResizeObserver(measure);
    resized.observe(textEl);
    const restyled = new MutationObserver(measure);
    restyled.observe(textEl, { attributes: true, attributeFilter: ["style", "class"] });
    scrollEl.addEventListener("scroll", note, { passive: true });
    return () => {
      resized.disconnect();
      restyled.disconnect();
      scrollEl.removeEventListener("scroll", note);
    };
  }, [scrollEl, textEl, body, relaid]);

  return layout;
}
