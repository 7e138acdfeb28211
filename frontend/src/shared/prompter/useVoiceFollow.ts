// The page's half of voice following: prepares voice for the shown script, starts listening and the
// window's pacer at the text on the reading line, hands every fresh reading position to the pacer,
// scrolls to the pacer's position on every animation frame, and after a scroll by hand moves tracker
// and pacer to the new place.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { api } from "../api";
import { listen, type Unlisten } from "../shell";
import type { ReadingPosition, VoiceStatus } from "../types";
import { useVoiceStatus } from "../useVoiceStatus";
import { logInfo } from "./pageLog";
import { useHeldLayout, type Relaid } from "./useHeldLayout";

/** The reading speed assumed until the pacer has measured one. */
export const START_WORDS_PER_SECOND = 2.5;
/** The quiet time after the last hand-scroll event before tracker and pacer follow it. */
export const HAND_SCROLL_SETTLE_MS = 250;

export interface VoiceFollowOptions {
  scriptId: string;
  body: string;
  scroller: RefObject<HTMLElement | null>;
  text: RefObject<HTMLElement | null>;
  listening: boolean;
  /**
   * Counts the starts asked for from outside the prompter (Start pressed in the main window). One
   * that comes while the microphone has failed listens anew, as Pause and Start in the prompter do:
   * the run stands still then, its listening ended. While following works it changes nothing.
   */
  startRequests: number;
}

interface Elements {
  scroller: HTMLElement | null;
  text: HTMLElement | null;
}

const ignore = () => {};

/** `mic_failed` counts as ready: the text then stands still instead of the loop stopping. */
function voiceReady(status: VoiceStatus): boolean {
  return status.state === "ready" || status.state === "listening" || status.state === "mic_failed";
}

/** Resolves in the next rendering update, after the scrolls it applies have landed. */
function nextRenderingUpdate(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function wordCount(text: string): number {
  return text.split(/\s+/).filter((piece) => piece !== "").length;
}

export function useVoiceFollow({
  scriptId,
  body,
  scroller,
  text,
  listening,
  startRequests,
}: VoiceFollowOptions): VoiceStatus {
  const status = useVoiceStatus();
  const ready = voiceReady(status);
  const settling = useRef(false);

  // The start request that the running loop answers: a newer one replaces it only while the
  // microphone has failed, so the loop runs anew then and goes on otherwise.
  const [startSeen, setStartSeen] = useState(startRequests);
  const [startAnswered, setStartAnswered] = useState(startRequests);
  if (startSeen !== startRequests) {
    setStartSeen(startRequests);
    if (status.state === "mic_failed") setStartAnswered(startRequests);
  }

  // The references are read after every commit, so a replaced element reruns what depends on it.
  const [elements, setElements] = useState<Elements>({ scroller: null, text: null });
  useLayoutEffect(() => {
    const current = { scroller: scroller.current, text: text.current };
    setElements((seen) => (seen.scroller === current.scroller && seen.text === current.text ? seen : current));
  });
  const scrollEl = elements.scroller;
  const textEl = elements.text;

  // Which preparation the back end has answered. The loop starts only on its own preparation: a
  // status of `ready` may still be the previous script's (shown again right after another), and the
  // `loading` that a reload passes through can come and go between two renders, so the status alone
  // would start listening on the old session or miss a reload. Each change of script or text is a
  // preparation of its own, even back to a text prepared before (an edit and its undo): only the
  // newest one's answer counts, so an older answer for the same text cannot open the way while the
  // newest still loads.
  const [preparation, setPreparation] = useState({ scriptId, body });
  if (preparation.scriptId !== scriptId || preparation.body !== body) setPreparation({ scriptId, body });
  const [prepared, setPrepared] = useState<typeof preparation | null>(null);
  useEffect(() => {
    if (preparation.scriptId === "" || preparation.body === "") return;
    let current = true;
    api.voicePrepare(preparation.scriptId).then(
      () => {
        if (current) setPrepared(preparation);
      },
      ignore,
    );
    return () => {
      current = false;
    };
  }, [preparation]);
  const isPrepared = prepared === preparation;

  const relaid = useRef<Relaid | null>(null);
  const held = useHeldLayout(scrollEl, textEl, body, relaid);

  useEffect(() => {
    if (!listening || !ready || !isPrepared || scriptId === "" || scrollEl === null || textEl === null) return;
    let alive = true;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let lastGeneration = Infinity;

    // Every conversion between an offset and a scroll position is made on the text as it is laid out
    // at that moment: a model found stale is made anew first, which puts the place back and carries
    // the pacer over before the conversion.
    const layoutInUse = () => held.inUse();
    // What the pacer has been told, so that a new layout can carry it over: whether it has been
    // started, and the offset of the last reading position it was given since its start or reset.
    let pacerStarted = false;
    let readerOffset: number | null = null;
    // New layouts so far: a tick asked for before one answers in the old layout's pixels.
    let layouts = 0;

    const subscribed: Promise<Unlisten | undefined> = listen<ReadingPosition>("position", (event) => {
      const position = event.payload;
      if (!alive || settling.current || position.script_id !== scriptId) return;
      // Also drops every position before the first listen answer, while the generation is infinite.
      if (!(position.generation >= lastGeneration)) return;
      // The layout first: one made anew now carries the pacer's last reader over before this one.
      const layout = layoutInUse();
      readerOffset = position.offset;
      api.pacerReaderAt(layout.scrollFor(position.offset), performance.now()).catch(ignore);
    }).catch(() => undefined);

    // A tick's answer is applied at the start of the next frame rather than when it arrives: a
    // scroll set between frames makes WebKit run a rendering update of its own, so every frame the
    // text moved in would be painted twice. Ticks never overlap: a frame that comes while one is
    // unanswered asks for none.
    let ticking = false;
    let answer: number | null = null;
    const onFrame = async () => {
      frame = 0;
      if (!alive) return;
      if (answer !== null && !settling.current) scrollEl.scrollTop = answer;
      answer = null;
      frame = requestAnimationFrame(onFrame);
      if (ticking) return;
      ticking = true;
      const asked = layouts;
      const next = await api.pacerTick(performance.now()).catch(() => null);
      ticking = false;
      if (alive && !settling.current && asked === layouts) answer = next;
    };

    // The text has been laid out anew and put back at the reader's place. The pacer goes on from
    // there in the new layout's pixels: its reader where the last reading position now lies, its
    // speed and velocity scaled as the text's height was, so the text neither glides back from the
    // old position nor starts the reader's speed over, and no seek is needed.
    const onRelaid: Relaid = (previous, next) => {
      layouts += 1;
      answer = null;
      if (!pacerStarted) return;
      const before = previous?.size.height ?? 0;
      const scale = before > 0 && next.size.height > 0 ? next.size.height / before : 1;
      const reader = readerOffset === null ? scrollEl.scrollTop : next.scrollFor(readerOffset);
      api.pacerRelayout(next.lineHeight, scrollEl.scrollTop, reader, scale).catch(ignore);
    };
    relaid.current = onRelaid;

    // The web view may apply a hand scroll well after its event: asynchronous scrolling lands it in
    // a later rendering update, and a composited view can go a second without one (when the toolbar
    // fades in on the pointer's entry, say), while timers run on. So the seek waits for the quiet
    // time and then for a rendering update, and any movement of the text meanwhile starts the wait
    // again: it reads where the scroll ended.
    // Hand events, and movements of the text while one settles: a settle that sees a newer one gives way.
    let handEvents = 0;
    const waitForQuiet = () => {
      clearTimeout(timer);
      timer = setTimeout(() => void settle(), HAND_SCROLL_SETTLE_MS);
    };
    const settle = async () => {
      timer = undefined;
      const seen = handEvents;
      await nextRenderingUpdate();
      if (!alive || seen !== handEvents) return;
      const offset = layoutInUse().offsetAt(scrollEl.scrollTop);
      logInfo(`scrolled by hand to ${Math.round(scrollEl.scrollTop)}, offset ${offset}`);
      const generation = await api.voiceSeek(offset).catch(() => null);
      if (!alive) return;
      if (generation !== null) lastGeneration = generation;
      readerOffset = null;
      await api.pacerReset(scrollEl.scrollTop).catch(ignore);
      // A hand scroll that began or landed meanwhile keeps the text in the user's hands until its own seek.
      if (alive && seen === handEvents) settling.current = false;
    };

    const onHandScroll = () => {
      settling.current = true;
      handEvents += 1;
      waitForQuiet();
    };
    const onScroll = () => {
      if (!settling.current) return;
      handEvents += 1;
      waitForQuiet();
    };
    scrollEl.addEventListener("wheel", onHandScroll, { passive: true });
    scrollEl.addEventListener("keydown", onHandScroll);
    scrollEl.addEventListener("scroll", onScroll, { passive: true });

    const start = async () => {
      const offset = layoutInUse().offsetAt(scrollEl.scrollTop);
      logInfo(`start at scroll ${Math.round(scrollEl.scrollTop)}, offset ${offset}`);
      const generation = await api.voiceListen(offset);
      if (!alive) return;
      lastGeneration = generation;
      const words = wordCount(textEl.textContent ?? "");
      // The layout of now: the text may have been laid out anew while listening started.
      const layout = layoutInUse();
      const speed = words === 0 ? 0 : (layout.height / words) * START_WORDS_PER_SECOND;
      pacerStarted = true;
      readerOffset = null;
      await api.pacerStart(layout.lineHeight, scrollEl.scrollTop, speed);
      // A run cleaned up meanwhile has already stopped its pacer; starting frames now would revive it.
      if (alive) frame = requestAnimationFrame(onFrame);
    };
    start().catch(ignore);

    return () => {
      alive = false;
      if (relaid.current === onRelaid) relaid.current = null;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      timer = undefined;
      settling.current = false;
      scrollEl.removeEventListener("wheel", onHandScroll);
      scrollEl.removeEventListener("scroll", onScroll);
      scrollEl.removeEventListener("keydown", onHandScroll);
      void subscribed.then((unlisten) => unlisten?.());
      api.voicePause().catch(ignore);
      api.pacerStop().catch(ignore);
    };
  }, [listening, ready, isPrepared, scriptId, scrollEl, textEl, held, startAnswered]);

  return status;
}
