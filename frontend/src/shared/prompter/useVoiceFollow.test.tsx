import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, useRef } from "react";
import { cleanup, render } from "@testing-library/react";
import { HAND_SCROLL_SETTLE_MS, useVoiceFollow } from "./useVoiceFollow";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The line model needs real layout; here a text y is `scale` times its offset (2 unless a test
// changes the text's layout, for the layouts measured after that), lines are 40 px high and the
// text 400 px tall (the height measured with a layout grows with its scale). A layout describes the
// text while the scale and the text are those it was measured with.
const textScale = vi.hoisted(() => ({ value: 2 }));
vi.mock("./TextLayout", () => ({
  TextLayout: class Layout {
    readonly text: string;
    constructor(readonly el: HTMLElement) {
      this.text = el.textContent ?? "";
    }
    readonly lineHeight = 40;
    readonly height = 400;
    readonly scale = textScale.value;
    readonly size = { width: 100, height: 200 * this.scale };
    scrollFor(offset: number) {
      return offset * this.scale;
    }
    offsetAt(y: number) {
      return Math.floor(y / this.scale);
    }
    placeAt(y: number) {
      const offset = Math.floor(y / this.scale);
      return { offset, past: (y - offset * this.scale) / this.lineHeight };
    }
    scrollForPlace(place: { offset: number; past: number }) {
      return place.offset * this.scale + place.past * this.lineHeight;
    }
    describesText() {
      return this.scale === textScale.value && this.el.textContent === this.text;
    }
    sameAs(other: Layout) {
      return other.scale === this.scale && other.text === this.text;
    }
  },
}));

type Callback = (event: { event: string; id: number; payload: unknown }) => void;

interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

// The shell's page interface with answers given by hand. Commands the loop does not wait for are
// answered at once, and so is `voice_prepare` unless it is held; a removed subscription hears
// nothing more, as with the real one.
function installShell({ holdPrepare = false } = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<Callback>>();
  const logs: string[] = [];
  const fireAndForget = new Set(["voice_pause", "pacer_stop", "pacer_reader_at"]);
  if (!holdPrepare) fireAndForget.add("voice_prepare");
  window.__LUMEN_SHELL__ = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        calls.push({ command, args, resolve, reject });
        if (fireAndForget.has(command)) resolve(null);
      });
    },
    listen(event, callback) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(callback);
      return Promise.resolve(() => {
        set.delete(callback);
        return Promise.resolve();
      });
    },
    log: (_level: string, message: string) => {
      logs.push(message);
      return Promise.resolve();
    },
  } as Window["__LUMEN_SHELL__"];

  const named = (command: string) => calls.filter((call) => call.command === command);
  return {
    calls,
    logs,
    named,
    commands: () => calls.map((call) => call.command),
    async emit(event: string, payload: unknown) {
      await act(async () => {
        for (const callback of listeners.get(event) ?? []) callback({ event, id: 1, payload });
      });
    },
    /** Answers the oldest unanswered call of `command`. */
    async answer(command: string, value: unknown, fail = false) {
      const call = named(command).find((c) => !(c as { done?: boolean }).done);
      if (!call) throw new Error(`no open ${command} call`);
      (call as { done?: boolean }).done = true;
      await act(async () => (fail ? call.reject(value) : call.resolve(value)));
    },
  };
}

let frames: FrameRequestCallback[] = [];
let resizeCallbacks: (() => void)[] = [];

async function runFrame() {
  const due = frames;
  frames = [];
  await act(async () => due.forEach((callback) => callback(performance.now())));
}

beforeEach(() => {
  frames = [];
  resizeCallbacks = [];
  textScale.value = 2;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    if (id > 0) delete frames[id - 1];
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        resizeCallbacks.push(this.callback);
      }
      disconnect() {
        resizeCallbacks = resizeCallbacks.filter((callback) => callback !== this.callback);
      }
    },
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__LUMEN_SHELL__;
});

interface Props {
  scriptId?: string;
  body?: string;
  listening?: boolean;
  align?: "start" | "center";
  startRequests?: number;
}

let scroller: HTMLDivElement | null = null;

function Follower({
  scriptId = "s1",
  body = "one two three four",
  listening = true,
  align = "center",
  startRequests = 0,
}: Props) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  useVoiceFollow({ scriptId, body, scroller: scrollRef, text: textRef, listening, startRequests });
  return (
    <div
      ref={(el) => {
        scrollRef.current = el;
        scroller = el;
      }}
      tabIndex={-1}
    >
      <div ref={textRef} style={{ textAlign: align }}>
        {body}
      </div>
    </div>
  );
}

/** Mounts the loop with its scroll position at 120 and the voice status `ready`. */
async function started(shell: ReturnType<typeof installShell>, props: Props = {}) {
  const view = render(<Follower {...props} />);
  scroller!.scrollTop = 120;
  await shell.answer("voice_status", { state: "ready" });
  return view;
}

const position = (offset: number, generation: number, script_id = "s1") => ({ script_id, word: 0, offset, generation });

/** Mounts the loop and answers its start, so that frames run; then fakes the timers. */
async function followingOnFakeTimers() {
  const shell = installShell();
  await started(shell);
  await shell.answer("voice_listen", 1);
  await shell.answer("pacer_start", null);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  return shell;
}

describe("start sequence", () => {
  it("listens at the reading line, then starts the pacer from the text's size and ticks once per frame", async () => {
    const shell = installShell();
    await started(shell);
    expect(shell.logs).toEqual(["start at scroll 120, offset 60"]);
    expect(shell.named("voice_listen")[0].args).toEqual({ offset: 60 });
    expect(shell.named("voice_prepare")[0].args).toEqual({ scriptId: "s1" });
    expect(shell.named("pacer_start")).toHaveLength(0);

    // The pacer starts where the text is once listening has begun.
    scroller!.scrollTop = 125;
    await shell.answer("voice_listen", 3);
    // 400 px over 4 words at 2.5 words per second.
    expect(shell.named("pacer_start")[0].args).toEqual({ lineHeight: 40, position: 125, readingSpeed: 250 });
    expect(frames).toHaveLength(0);
    await shell.answer("pacer_start", null);

    await runFrame();
    expect(shell.named("pacer_tick")).toHaveLength(1);
    // A frame that comes while the tick is unanswered asks for no second one.
    await runFrame();
    expect(shell.named("pacer_tick")).toHaveLength(1);
    await shell.answer("pacer_tick", 130.5);
    // The answer moves the text at the next frame, which also ticks again.
    expect(scroller!.scrollTop).toBe(125);
    await runFrame();
    expect(scroller!.scrollTop).toBe(130.5);
    expect(shell.named("pacer_tick")).toHaveLength(2);
    await shell.answer("pacer_tick", null);
    await runFrame();
    expect(scroller!.scrollTop).toBe(130.5);
    expect(shell.named("pacer_tick")).toHaveLength(3);
  });

  it.each([
    ["a body without words", "  \n\t ", 0],
    ["words split at every kind of white space", "a\u00a0b\u2028c\ufeffd\u3000e", 200],
  ])("starts the pacer with %s", async (_case, body, speed) => {
    const shell = installShell();
    await started(shell, { body });
    await shell.answer("voice_listen", 1);
    expect(shell.named("pacer_start")[0].args.readingSpeed).toBe(speed);
  });

  it("a failed listen starts no pacer and no frames, and positions stay dropped", async () => {
    const shell = installShell();
    await started(shell);
    await shell.answer("voice_listen", "Couldn't start listening.", true);
    await shell.emit("position", position(10, 99));
    expect(shell.commands()).not.toContain("pacer_start");
    expect(shell.commands()).not.toContain("pacer_reader_at");
    expect(frames).toHaveLength(0);
  });

  it("listens only once its own preparation has answered, though the status already says ready", async () => {
    const shell = installShell({ holdPrepare: true });
    await started(shell);
    expect(shell.commands()).not.toContain("voice_listen");
    await shell.answer("voice_prepare", null);
    expect(shell.named("voice_listen")).toHaveLength(1);
  });

  it("a preparation that fails starts nothing", async () => {
    const shell = installShell({ holdPrepare: true });
    await started(shell);
    await shell.answer("voice_prepare", "That script no longer exists.", true);
    expect(shell.commands()).not.toContain("voice_listen");
  });

  /** Following after its preparation's answer, with later preparations held until answered. */
  async function followingPrepared() {
    const shell = installShell({ holdPrepare: true });
    const view = await started(shell);
    await shell.answer("voice_prepare", null);
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    const edit = async (body?: string) => {
      view.rerender(<Follower body={body} />);
      await act(async () => {});
    };
    return { shell, edit };
  }

  it("an edited body ends the run and starts a new one when its preparation answers, unseen loading or not", async () => {
    const { shell, edit } = await followingPrepared();
    await edit("one two three four five");
    expect(shell.named("voice_pause")).toHaveLength(1);
    expect(shell.named("pacer_stop")).toHaveLength(1);
    expect(shell.named("voice_listen")).toHaveLength(1);
    await shell.answer("voice_prepare", null);
    expect(shell.named("voice_listen")).toHaveLength(2);
  });

  it("back to a text prepared before, waits for the newest preparation, not the old one's answer", async () => {
    const { shell, edit } = await followingPrepared();
    // An edit and its undo, each saved while the reload before it still loads.
    await edit("one two three four five");
    await edit();
    expect(shell.named("voice_prepare")).toHaveLength(3);
    expect(shell.named("voice_listen")).toHaveLength(1);
    await shell.answer("voice_prepare", null);
    expect(shell.named("voice_listen")).toHaveLength(1);
    await shell.answer("voice_prepare", null);
    expect(shell.named("voice_listen")).toHaveLength(2);
  });

  it.each([
    ["an empty script id", { scriptId: "" }],
    ["an empty body", { body: "" }],
  ])("prepares no voice for %s", async (_case, props) => {
    const shell = installShell();
    render(<Follower {...props} />);
    await shell.answer("voice_status", { state: "idle" });
    expect(shell.commands()).not.toContain("voice_prepare");
  });
});

describe("positions", () => {
  it("uses only this script's positions from the latest listen's generation on", async () => {
    const shell = installShell();
    await started(shell);
    await shell.emit("position", position(5, 7));
    await shell.answer("voice_listen", 4);
    await shell.emit("position", position(6, 3));
    await shell.emit("position", position(7, 4, "other"));
    await shell.emit("position", position(8, 4));
    await shell.emit("position", position(9, 5));
    // Forwarded before pacer_start is answered, without waiting for anything.
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([16, 18]);
    expect(shell.named("pacer_reader_at")[0].args.nowMs).toEqual(expect.any(Number));
  });
});

describe("line model", () => {
  it("is measured afresh when the text changes size or style, and positions use the new one", async () => {
    const shell = installShell();
    const view = await started(shell);
    await shell.answer("voice_listen", 1);
    await shell.emit("position", position(10, 1));

    textScale.value = 3;
    await act(async () => resizeCallbacks.forEach((callback) => callback()));
    await shell.emit("position", position(10, 1));

    // Another alignment keeps the size but moves the lines' ends.
    textScale.value = 4;
    view.rerender(<Follower align="start" />);
    await act(async () => {});
    await shell.emit("position", position(10, 1));
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([20, 30, 40]);
  });
});

describe("a new layout", () => {
  /** The text is laid out anew at `scale` px per character, and the size observer reports it. */
  async function relayOut(scale: number) {
    textScale.value = scale;
    await act(async () => resizeCallbacks.forEach((callback) => callback()));
  }
  async function scrollTo(y: number) {
    scroller!.scrollTop = y;
    await act(async () => void scroller!.dispatchEvent(new Event("scroll")));
  }

  it("keeps the character at the reading line there, paused, whatever scrolled the text there", async () => {
    const shell = installShell();
    render(<Follower listening={false} />);
    await relayOut(2);
    await scrollTo(121);
    // Offset 60 and a fortieth of a line past it.
    await relayOut(3);
    expect(scroller!.scrollTop).toBe(181);
    await relayOut(1);
    expect(scroller!.scrollTop).toBe(61);
    // A scroll set while the layout no longer describes the text (its size changed, the observer
    // has yet to report) leaves the place as it was.
    textScale.value = 4;
    await scrollTo(70);
    await relayOut(4);
    expect(scroller!.scrollTop).toBe(241);
    await relayOut(2);
    expect(scroller!.scrollTop).toBe(121);
    expect(shell.commands().filter((command) => command.startsWith("pacer_"))).toEqual([]);
  });

  it("following, carries the pacer over to the new layout and drops the ticks asked for in the old one", async () => {
    const shell = installShell();
    await started(shell);
    await relayOut(2);
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    await shell.emit("position", position(70, 1));
    await runFrame();
    await shell.answer("pacer_tick", 130);
    await runFrame();
    await scrollTo(130);
    // A tick answered and waiting for its frame, and one in flight: both in the old pixels.
    await shell.answer("pacer_tick", 132);
    await runFrame();

    await relayOut(3);
    expect(scroller!.scrollTop).toBe(195);
    expect(shell.named("pacer_relayout").map((call) => call.args)).toEqual([
      { lineHeight: 40, position: 195, readerAt: 210, scale: 1.5 },
    ]);
    await shell.answer("pacer_tick", 134);
    await runFrame();
    expect(scroller!.scrollTop).toBe(195);
    // The ticks after it are the new layout's; positions go on in it, with no seek or restart.
    await shell.answer("pacer_tick", 197);
    await runFrame();
    expect(scroller!.scrollTop).toBe(197);
    await shell.emit("position", position(72, 1));
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([140, 216]);
    expect(shell.commands()).not.toContain("voice_seek");
    expect(shell.commands()).not.toContain("pacer_reset");
    expect(shell.named("pacer_start")).toHaveLength(1);
  });

  it("before any reading position, or after a hand scroll's reset, the pacer has no reader to move", async () => {
    const shell = await followingOnFakeTimers();
    await relayOut(2);
    await relayOut(3);
    expect(shell.named("pacer_relayout")[0].args).toEqual({ lineHeight: 40, position: 180, readerAt: 180, scale: 1.5 });
    await shell.emit("position", position(70, 1));
    scroller!.dispatchEvent(new WheelEvent("wheel"));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    await shell.answer("voice_seek", 2);
    await shell.answer("pacer_reset", null);
    await relayOut(2);
    expect(shell.named("pacer_relayout")[1].args).toEqual({ lineHeight: 40, position: 120, readerAt: 120, scale: 2 / 3 });
  });
});

describe("a layout that nothing reported", () => {
  async function scrollTo(y: number) {
    scroller!.scrollTop = y;
    await act(async () => void scroller!.dispatchEvent(new Event("scroll")));
  }
  async function measured() {
    await act(async () => resizeCallbacks.forEach((callback) => callback()));
  }

  it("a position converted on a stale model lays the text out anew first, the pacer carried over before it", async () => {
    const shell = installShell();
    await started(shell);
    await measured();
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    await shell.emit("position", position(70, 1));
    await scrollTo(130);
    // Laid out at 3 px a character with no observer reporting it (a face that arrived, a width
    // whose report is still to come).
    textScale.value = 3;
    await shell.emit("position", position(72, 1));
    expect(scroller!.scrollTop).toBe(195);
    expect(shell.named("pacer_relayout").map((call) => call.args)).toEqual([
      { lineHeight: 40, position: 195, readerAt: 210, scale: 1.5 },
    ]);
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([140, 216]);
    const commands = shell.commands();
    expect(commands.indexOf("pacer_relayout")).toBeLessThan(commands.lastIndexOf("pacer_reader_at"));
    // The size observer's report that follows finds the layout already made.
    await measured();
    expect(shell.named("pacer_relayout")).toHaveLength(1);
  });

  it("Start on a stale model listens from the place kept, in the layout of now", async () => {
    const shell = installShell();
    const view = render(<Follower listening={false} />);
    await shell.answer("voice_status", { state: "ready" });
    await measured();
    await scrollTo(121);
    textScale.value = 3;
    view.rerender(<Follower listening />);
    await act(async () => {});
    expect(shell.logs).toEqual(["start at scroll 181, offset 60"]);
  });

  it("a font face that arrives lays the text out anew, with the place kept", async () => {
    let arrive = () => {};
    const face = { status: "loading", loaded: new Promise<void>((resolve) => (arrive = resolve)) };
    Object.defineProperty(document, "fonts", { value: [face], configurable: true });
    try {
      render(<Follower listening={false} />);
      await measured();
      await scrollTo(121);
      textScale.value = 3;
      await act(async () => arrive());
      expect(scroller!.scrollTop).toBe(181);
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
  });
});

describe("an edit of the shown text", () => {
  it("carries the place through it, and listening starts again from the carried place", async () => {
    const body = "word ".repeat(40);
    const shell = installShell();
    const view = render(<Follower body={body} />);
    scroller!.scrollTop = 121;
    await shell.answer("voice_status", { state: "ready" });
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    await act(async () => resizeCallbacks.forEach((callback) => callback()));
    await act(async () => void scroller!.dispatchEvent(new Event("scroll")));
    expect(shell.named("voice_listen")[0].args).toEqual({ offset: 60 });

    // Eight characters inserted before the place, at offset 60 and a fortieth of a line past it.
    view.rerender(<Follower body={"new new " + body} />);
    await act(async () => resizeCallbacks.forEach((callback) => callback()));
    expect(scroller!.scrollTop).toBe(137);
    expect(shell.named("voice_listen")[1].args).toEqual({ offset: 68 });
  });
});

describe("hand scroll", () => {
  it("wheel events 100 ms apart seek once, 250 ms after the last, and hold the text until the reset", async () => {
    const shell = await followingOnFakeTimers();

    for (let i = 0; i <= 10; i++) {
      scroller!.scrollTop = 120 + i * 10;
      scroller!.dispatchEvent(new WheelEvent("wheel"));
      if (i < 10) await act(async () => vi.advanceTimersByTime(100));
    }
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS - 1));
    expect(shell.commands()).not.toContain("voice_seek");

    // While settling, ticks still run but their answers and positions are dropped.
    await runFrame();
    await shell.answer("pacer_tick", 500);
    await runFrame();
    expect(scroller!.scrollTop).toBe(220);
    await shell.emit("position", position(3, 1));

    // The quiet time is over; the seek waits for the rendering update that lands any held-back scroll.
    await act(async () => vi.advanceTimersByTime(1));
    expect(shell.commands()).not.toContain("voice_seek");
    await runFrame();
    expect(shell.named("voice_seek").map((call) => call.args)).toEqual([{ offset: 110 }]);
    expect(shell.logs).toContain("scrolled by hand to 220, offset 110");
    await shell.answer("voice_seek", 2);
    expect(shell.named("pacer_reset")[0].args).toEqual({ position: 220 });
    await shell.emit("position", position(3, 2));
    expect(shell.commands()).not.toContain("pacer_reader_at");

    await shell.answer("pacer_reset", null);
    await shell.emit("position", position(4, 1));
    await shell.emit("position", position(5, 2));
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([10]);
    await runFrame();
    await shell.answer("pacer_tick", 230);
    await runFrame();
    expect(scroller!.scrollTop).toBe(230);
    expect(shell.named("voice_seek")).toHaveLength(1);
  });

  it("a key pressed in the scroll element counts as a hand scroll, Space included", async () => {
    const shell = installShell();
    await started(shell);
    await shell.answer("voice_listen", 1);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    scroller!.dispatchEvent(new KeyboardEvent("keydown", { key: " " }));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    expect(shell.named("voice_seek")).toHaveLength(1);
  });

  it("a scroll the web view applies after the wheel event moves the seek to 250 ms after it", async () => {
    const shell = await followingOnFakeTimers();
    // Scrolls of the text's own (the pacer's) never seek.
    scroller!.dispatchEvent(new Event("scroll"));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS * 2));
    expect(shell.commands()).not.toContain("voice_seek");

    scroller!.dispatchEvent(new WheelEvent("wheel"));
    await act(async () => vi.advanceTimersByTime(200));
    scroller!.scrollTop = 400;
    scroller!.dispatchEvent(new Event("scroll"));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS - 1));
    expect(shell.commands()).not.toContain("voice_seek");
    await act(async () => vi.advanceTimersByTime(1));
    await runFrame();
    expect(shell.named("voice_seek")).toHaveLength(1);
    expect(shell.logs.some((line) => line.startsWith("scrolled by hand to 400,"))).toBe(true);
  });

  // A composited view can go a second without a rendering update (the toolbar fading in as the
  // pointer enters): the wheel events arrive, the quiet time passes, and the whole scroll lands in
  // the next update, with a tick's answer from before the wheel still waiting to be applied.
  it("a scroll held back past the quiet time is where the seek and the pacer go, and no older answer pulls it back", async () => {
    const shell = await followingOnFakeTimers();
    await runFrame();
    await shell.answer("pacer_tick", 130);
    await runFrame();
    expect(scroller!.scrollTop).toBe(130);
    // Answered before the wheel, waiting for the next frame; a second tick is in flight.
    await shell.answer("pacer_tick", 140);
    await runFrame();
    for (let i = 0; i < 12; i++) scroller!.dispatchEvent(new WheelEvent("wheel"));
    await shell.answer("pacer_tick", 150);
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS * 2));
    expect(shell.commands()).not.toContain("voice_seek");

    // Rendering resumes: the wheel's scroll lands, and its movement starts the quiet time again.
    scroller!.scrollTop = 610;
    scroller!.dispatchEvent(new Event("scroll"));
    await runFrame();
    expect(scroller!.scrollTop).toBe(610);
    expect(shell.commands()).not.toContain("voice_seek");
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    expect(shell.named("voice_seek").map((call) => call.args)).toEqual([{ offset: 305 }]);
    expect(shell.logs).toContain("scrolled by hand to 610, offset 305");
    await shell.answer("voice_seek", 2);
    expect(shell.named("pacer_reset").map((call) => call.args)).toEqual([{ position: 610 }]);
    await shell.answer("pacer_reset", null);
    await runFrame();
    expect(scroller!.scrollTop).toBe(610);
  });

  it("a scroll that lands while the seek is under way seeks again from where it landed", async () => {
    const shell = await followingOnFakeTimers();
    scroller!.dispatchEvent(new WheelEvent("wheel"));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    expect(shell.named("voice_seek").map((call) => call.args)).toEqual([{ offset: 60 }]);
    scroller!.scrollTop = 500;
    scroller!.dispatchEvent(new Event("scroll"));
    await shell.answer("voice_seek", 2);
    await shell.answer("pacer_reset", null);
    // Still settling: the pacer's answers leave the text where the hand put it.
    await shell.answer("pacer_tick", 130);
    await runFrame();
    expect(scroller!.scrollTop).toBe(500);
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    expect(shell.named("voice_seek").map((call) => call.args)).toEqual([{ offset: 60 }, { offset: 250 }]);
  });

  it("a hand scroll during a seek keeps holding the text until its own seek", async () => {
    const shell = await followingOnFakeTimers();
    scroller!.dispatchEvent(new WheelEvent("wheel"));
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    scroller!.dispatchEvent(new WheelEvent("wheel"));
    await shell.answer("voice_seek", 2);
    await shell.answer("pacer_reset", null);
    await runFrame();
    await shell.answer("pacer_tick", 999);
    await runFrame();
    expect(scroller!.scrollTop).toBe(120);
    await act(async () => vi.advanceTimersByTime(HAND_SCROLL_SETTLE_MS));
    await runFrame();
    expect(shell.named("voice_seek")).toHaveLength(2);
  });
});

describe("runs", () => {
  it("listening off pauses voice and stops the pacer once and the frames; on again starts anew", async () => {
    const shell = installShell();
    const view = await started(shell);
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    expect(frames).toHaveLength(1);

    view.rerender(<Follower listening={false} />);
    expect(shell.named("voice_pause")).toHaveLength(1);
    expect(shell.named("pacer_stop")).toHaveLength(1);
    await runFrame();
    expect(shell.named("pacer_tick")).toHaveLength(0);

    scroller!.scrollTop = 300;
    view.rerender(<Follower listening />);
    await act(async () => {});
    expect(shell.named("voice_listen").map((call) => call.args)).toEqual([{ offset: 60 }, { offset: 150 }]);
    await shell.answer("voice_listen", 2);
    expect(shell.named("pacer_start")[1].args.position).toBe(300);
    expect(shell.named("voice_pause")).toHaveLength(1);
  });

  it("the loop's own listening status keeps it; loading stops it and ready starts it again", async () => {
    const shell = installShell();
    await started(shell);
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    await shell.emit("voice", { state: "listening" });
    await shell.emit("voice", { state: "mic_failed", message: "No microphone found." });
    expect(shell.named("voice_listen")).toHaveLength(1);
    expect(shell.commands()).not.toContain("pacer_stop");
    // With the microphone failed the frames keep ticking.
    await runFrame();
    expect(shell.named("pacer_tick")).toHaveLength(1);
    await shell.answer("pacer_tick", 120);

    await shell.emit("voice", { state: "loading" });
    expect(shell.named("pacer_stop")).toHaveLength(1);
    await runFrame();
    expect(shell.named("pacer_tick")).toHaveLength(1);

    await shell.emit("voice", { state: "ready" });
    expect(shell.named("voice_listen")).toHaveLength(2);
  });

  it("a start asked for while following goes on with the run; one after the microphone failed listens anew", async () => {
    const shell = installShell();
    const view = await started(shell);
    await shell.answer("voice_listen", 1);
    await shell.answer("pacer_start", null);
    await shell.emit("voice", { state: "listening" });
    view.rerender(<Follower startRequests={1} />);
    await act(async () => {});
    expect(shell.named("voice_listen")).toHaveLength(1);
    expect(shell.commands()).not.toContain("voice_pause");
    expect(shell.commands()).not.toContain("pacer_stop");

    // Failed: a render without a new request keeps the text still; a request starts over where it stands.
    await shell.emit("voice", { state: "mic_failed", message: "No microphone found." });
    view.rerender(<Follower startRequests={1} />);
    expect(shell.named("voice_listen")).toHaveLength(1);
    scroller!.scrollTop = 300;
    view.rerender(<Follower startRequests={2} />);
    await act(async () => {});
    expect(shell.named("voice_pause")).toHaveLength(1);
    expect(shell.named("pacer_stop")).toHaveLength(1);
    expect(shell.named("voice_listen").map((call) => call.args)).toEqual([{ offset: 60 }, { offset: 150 }]);
    await shell.answer("voice_listen", 2);
    expect(shell.named("pacer_start")[1].args.position).toBe(300);
    await shell.emit("position", position(160, 2));
    expect(shell.named("pacer_reader_at").map((call) => call.args.at)).toEqual([320]);
  });

  it("a run cleaned up while listen is unanswered starts no pacer and ignores positions", async () => {
    const shell = installShell();
    const view = await started(shell);
    view.rerender(<Follower listening={false} />);
    await shell.answer("voice_listen", 1);
    await shell.emit("position", position(3, 1));
    expect(shell.commands()).not.toContain("pacer_start");
    expect(shell.commands()).not.toContain("pacer_reader_at");
  });
});
