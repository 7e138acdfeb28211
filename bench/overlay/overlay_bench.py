#!/usr/bin/env python3
"""Overlay benchmarks, in one run under one Xvfb + openbox + xcompmgr:
  smoothness   30 s of following at the starting speed (2.5 words per second) with a `position` every
               250 ms: the interval between frames that moved the text (median, 99th percentile) and the
               frames over 50 ms, against the display's frame period (the median interval of all frames)
  CPU          user + system time of the program and all its processes over those 30 s, against a bare
               WebKitGTK program (bench_overlay_bare) that scrolls the same kind of text by
               requestAnimationFrame at the same speed, with and without accelerated compositing
  pointer in   the longest gap between animation frames (the page's rendering updates) in the 2 s after
               the pointer comes onto the overlay while the text glides, which fades the toolbar and the
               resize grip in: the first time after the overlay opened, in each of LUMEN_BENCH_ENTRY_RUNS
               program runs (8 by default), median and worst; beside it the same after the pointer
               leaves (the fade out), and for the second entry of each run
  pacer_tick   the round trip of one pacer_tick from a page, sequential calls (median, 99th percentile)
The program runs from a copy of its folder with the tests' small speech model and a silent microphone, so
voice is prepared and listening as in use; positions are sent from the main window's page. WebDriver only
sets the run up and collects the figures; it is idle while they are taken. The pointer stays off the
overlay except where it is moved onto it.
Usage: overlay_bench.py <lumenscrivet> <bench_overlay_bare> [seconds]"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import conftest  # noqa: E402
from conftest import stop, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from processes import bench_display, cpu_seconds, in_session, tree  # noqa: E402

WARM_UP_SECONDS = 3.0
WORDS = 3000
TICK_CALLS = 3000
ENTRY_RUNS = int(os.environ.get("LUMEN_BENCH_ENTRY_RUNS", "8"))
ENTRY_WINDOW_MS = 2000
AWAY_SECONDS = 2.5

# Every animation frame's time, and the times of those at which the text had moved since the last one.
RECORDER = """
const bench = window.__bench = {frames: [], moved: [], scroll: []};
const scroller = document.querySelector('.no-scrollbar');
let last = scroller.scrollTop;
function frame(now) {
  bench.frames.push(now);
  bench.scroll.push(scroller.scrollTop);
  if (scroller.scrollTop !== last) {
    bench.moved.push(now);
    last = scroller.scrollTop;
  }
  if (!bench.stop) requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""

# Reading positions at 2.5 words per second, one every 250 ms, as the listening worker would send them.
FEEDER = """
const [scriptId, offsets, seconds] = arguments;
const shell = window.__LUMEN_SHELL__;
const start = performance.now();
const timer = setInterval(() => {
  const elapsed = (performance.now() - start) / 1000;
  if (elapsed > seconds) return clearInterval(timer);
  const word = Math.min(offsets.length - 1, Math.floor(elapsed * 2.5));
  shell.emit('position', {script_id: scriptId, word, offset: offsets[word], generation: 4294967295});
}, 250);
"""

# Every animation frame, and when the pointer entered and left the prompter's panel (input events are
# handled even while rendering updates wait, so these times are the events' own).
ENTRY_RECORDER = """
const entry = window.__entry = {frames: [], enters: [], leaves: []};
const panel = document.querySelector('.group');
panel.addEventListener('pointerenter', () => entry.enters.push(performance.now()));
panel.addEventListener('pointerleave', () => entry.leaves.push(performance.now()));
function frame(now) {
  entry.frames.push(now);
  if (!entry.stop) requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""

TICKS = """
const [calls, done] = arguments;
const shell = window.__LUMEN_SHELL__;
(async () => {
  await shell.invoke('pacer_start', {lineHeight: 30, position: 0, readingSpeed: 90});
  const times = [];
  for (let i = 0; i < calls; ++i) {
    if (i % 15 === 0) await shell.invoke('pacer_reader_at', {at: i, nowMs: performance.now()});
    const t0 = performance.now();
    await shell.invoke('pacer_tick', {nowMs: performance.now()});
    times.push(performance.now() - t0);
  }
  await shell.invoke('pacer_stop', {});
  done(times);
})();
"""




def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(q * (len(ordered) - 1))))] if ordered else float("nan")


def frame_figures(moved, frames=None):
    gaps = [b - a for a, b in zip(moved, moved[1:])]
    period = statistics.median([b - a for a, b in zip(frames, frames[1:])]) if frames else None
    return {"moved frames": len(moved), "median ms": statistics.median(gaps), "p99 ms": percentile(gaps, 0.99),
            "over 50 ms": sum(1 for g in gaps if g > 50), "frame period ms": period}


def longest_gap(frames, start, end):
    """The longest interval between consecutive frames that ends after start and begins before end."""
    return max((b - a for a, b in zip(frames, frames[1:]) if b > start and a < end), default=float("nan"))


def body_and_offsets():
    """One paragraph, so that words at an even rate move the reading position at the starting speed
    (the text's height spread over its words); blank lines would make it jump a line now and then and
    creep in between."""
    body, offsets = "", []
    for n in range(WORDS):
        offsets.append(len(body))
        body += f"word{n} "
    return body.rstrip(), offsets


def following(session):
    """Starts the program with the overlay listening on the long script, the pointer off the overlay.
    Returns the driver (on the overlay page), the script's id, its words' offsets and the overlay's
    place on the screen (x, y, width, height)."""
    from prompter_world import Microphone, frame_geometry, open_overlay, overlay_window, program_with_model
    from test_shell import invoke
    Microphone(session)
    driver = session.drive(binary=program_with_model(session.root))
    body, offsets = body_and_offsets()
    script_id = open_overlay(driver, body)
    wait_for(lambda: invoke(driver, "voice_status")["ok"]["state"] == "listening", timeout=60,
             what="listening")
    place = frame_geometry(session, overlay_window(session))
    session.x("xdotool", "mousemove", *away_from(place))
    return driver, script_id, offsets, place


def away_from(place):
    x, y, width, height = place
    return str(x + width // 2), str(min(y + height + 200, 1070))


def feed(driver, script_id, offsets, seconds):
    """Sends positions from the main window's page for `seconds`; leaves the driver on the overlay."""
    from test_shell import switch_to_page
    overlay = driver.current_window_handle
    switch_to_page(driver, "/index.html")
    driver.execute_script(FEEDER, script_id, offsets, seconds)
    driver.switch_to.window(overlay)


def entry_run(session):
    """The longest frame gaps after the pointer's first entry onto the overlay, its first leave, and its
    second entry, while the text glides."""
    driver, script_id, offsets, place = following(session)
    x, y, width, height = place
    feed(driver, script_id, offsets, WARM_UP_SECONDS + 2 * (AWAY_SECONDS + ENTRY_WINDOW_MS / 1000 + 1) + 5)
    time.sleep(WARM_UP_SECONDS)
    driver.execute_script(ENTRY_RECORDER)
    for _ in range(2):
        session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
        time.sleep(ENTRY_WINDOW_MS / 1000 + 0.3)
        session.x("xdotool", "mousemove", *away_from(place))
        time.sleep(AWAY_SECONDS)
    entry = driver.execute_script("window.__entry.stop = true; return window.__entry")
    if len(entry["enters"]) != 2 or len(entry["leaves"]) != 2:
        raise AssertionError(f"two entries and leaves made, the page saw {entry['enters']} and {entry['leaves']}")
    frames = entry["frames"]
    (first, second), (leave, _) = ([longest_gap(frames, t, t + ENTRY_WINDOW_MS) for t in times]
                                   for times in (entry["enters"], entry["leaves"]))
    return first, leave, second


def program_run(session, seconds):
    from test_shell import switch_to_page
    driver, script_id, offsets, _ = following(session)
    program_pid = next(p for p in tree(session.driver_process.pid)[1:]
                       if os.path.basename(os.path.realpath(f"/proc/{p}/exe")) == os.path.basename(conftest.PROGRAM))
    height, words = driver.execute_script(
        "const t = document.querySelector('.no-scrollbar .prompter-text');"
        "return [t.getBoundingClientRect().height, t.textContent.split(/\\s+/).filter(Boolean).length]")
    speed = height / words * 2.5
    feed(driver, script_id, offsets, seconds + WARM_UP_SECONDS + 1)
    time.sleep(WARM_UP_SECONDS)
    driver.execute_script(RECORDER)
    start_cpu, start = cpu_seconds(program_pid), time.monotonic()
    time.sleep(seconds)
    cpu = (cpu_seconds(program_pid) - start_cpu) / (time.monotonic() - start)
    bench = driver.execute_script("window.__bench.stop = true; return window.__bench")
    switch_to_page(driver, "/index.html")
    driver.set_script_timeout(120)
    ticks = driver.execute_async_script(TICKS, TICK_CALLS)
    if os.environ.get("LUMEN_BENCH_DUMP"):
        with open(os.environ["LUMEN_BENCH_DUMP"], "w") as f:
            json.dump(bench, f)
    figures = frame_figures(bench["moved"], bench["frames"])
    figures.update({"CPU share": cpu, "speed px/s": speed,
                    "tick median ms": statistics.median(ticks), "tick p99 ms": percentile(ticks, 0.99),
                    "tick mean ms": statistics.fmean(ticks)})
    return figures


def bare_run(session, bare, speed, seconds, compositing):
    args = [f"{speed:.3f}", str(seconds + WARM_UP_SECONDS + 2), str(WORDS)] + (["--compositing"] if compositing else [])
    process = session.launch(*args, binary=bare)
    time.sleep(WARM_UP_SECONDS)
    start_cpu, start = cpu_seconds(process.pid), time.monotonic()
    time.sleep(seconds)
    cpu = (cpu_seconds(process.pid) - start_cpu) / (time.monotonic() - start)

    def report():
        if process.poll() not in (None, 0):
            raise AssertionError(f"the bare program failed:\n{session.output(process)}")
        return next((line for line in session.output(process).splitlines() if line.startswith("{")), None)
    result = json.loads(wait_for(report, timeout=60, what="the bare program's figures"))
    stop(process)
    moved = [t for t in result["moved"] if t >= result["moved"][0] + WARM_UP_SECONDS * 1000]
    figures = frame_figures(moved)
    figures["CPU share"] = cpu
    return figures



def show(name, f):
    period = f" (frame period {f['frame period ms']:.1f} ms)" if f.get("frame period ms") else ""
    print(f"{name:40} moved frames {f['moved frames']:5d}  interval median {f['median ms']:5.1f} ms  "
          f"p99 {f['p99 ms']:5.1f} ms  over 50 ms {f['over 50 ms']:3d}  CPU {100 * f['CPU share']:5.1f} %{period}")


def main():
    program, bare = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    with bench_display(program) as display:
        ours = in_session(display, lambda s: program_run(s, seconds))
        bare_off = in_session(display, lambda s: bare_run(s, bare, ours["speed px/s"], seconds, False))
        bare_on = in_session(display, lambda s: bare_run(s, bare, ours["speed px/s"], seconds, True))
        entries = [in_session(display, entry_run) for _ in range(ENTRY_RUNS)]
    print(f"{seconds:.0f} s of following at {ours['speed px/s']:.1f} px/s")
    show("lumenscrivet overlay", ours)
    show("bare WebKitGTK, no compositing", bare_off)
    show("bare WebKitGTK, compositing", bare_on)
    period = ours["frame period ms"]
    print(f"p99 / frame period: {ours['p99 ms'] / period:.2f} (goal <= 1.5); frames over 50 ms: {ours['over 50 ms']} "
          f"(goal 0)")
    print(f"CPU ratio to bare, no compositing: {ours['CPU share'] / bare_off['CPU share']:.2f}; "
          f"to bare, compositing: {ours['CPU share'] / bare_on['CPU share']:.2f} (goal <= 1.3)")
    first, leave, second = zip(*entries)
    print(f"pointer in, longest frame gap in the {ENTRY_WINDOW_MS} ms after, {ENTRY_RUNS} runs: first entry "
          f"median {statistics.median(first):.0f} ms, worst {max(first):.0f} ms (each: "
          + " ".join(f"{g:.0f}" for g in first) + f"); first leave median {statistics.median(leave):.0f} ms, worst "
          f"{max(leave):.0f} ms; second entry median {statistics.median(second):.0f} ms, worst {max(second):.0f} ms")
    print(f"pacer_tick round trip: mean {ours['tick mean ms']:.3f} ms, median {ours['tick median ms']:.3f} ms, "
          f"p99 {ours['tick p99 ms']:.3f} ms (the page's clock counts whole milliseconds) "
          f"({TICK_CALLS} sequential calls; frame period {period:.1f} ms)")


if __name__ == "__main__":
    main()
