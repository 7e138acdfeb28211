#!/usr/bin/env python3
"""Following a long script at the largest text size: the frames of the overlay while the text follows a
reading from the middle of a 2 MB script at 120 px, for one or more builds of the program, run in turns so that each round sees the machine
alike. The text's lines reach about 49 million px; the engine caps the element's height at 2^25 px
(33.5 million), so the last third cannot be scrolled to, and the middle lies near 25 million px, past the
16.7 million where the engine's coordinates step by 2 px. For each run of RECORD_SECONDS after WARM_UP_SECONDS of following:
  frames/s          animation frames (the page's rendering updates) a second
  p90 ms            the 90th percentile of the intervals between frames
  longest ms        the longest interval between frames (the worst stall)
  layouts           whole-text measurements of the prompter's text (its lines measured anew)
  measures/frame    range measurements (one character's or the whole text's rectangles) a frame
  load              the machine's one-minute load average when the run began, over its processors
The program runs from a copy of its folder with the tests' small speech model and a silent microphone, so
voice is prepared and listening as in use; reading positions at 2.5 words a second are sent from the
main window's page, by overlay_bench.py's feeder. WebDriver only sets the run up and collects the figures.
Run: cmake --build <dir> --target bench_overlay_long_run, or
Usage: long_script_bench.py [--rounds N] [--at FRACTION] [--size BYTES] NAME=PROGRAM [NAME=PROGRAM ...]"""
import argparse
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import conftest  # noqa: E402
from conftest import wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from processes import bench_display, in_session  # noqa: E402
from overlay_bench import FEEDER, percentile  # noqa: E402

WARM_UP_SECONDS = 3.0
RECORD_SECONDS = 5.0
FONT_SIZE = 120  # the largest size the appearance allows

# Counts the prompter text's range measurements from now on: every one, and those of the whole text.
COUNTER = """
const node = document.querySelector('.no-scrollbar .prompter-text').firstChild;
const counts = window.__counts = {ranges: 0, whole: 0};
const select = Range.prototype.selectNodeContents, rects = Range.prototype.getClientRects;
Range.prototype.selectNodeContents = function (target) {
  if (target === node) counts.whole += 1;
  return select.call(this, target);
};
Range.prototype.getClientRects = function () {
  if (this.startContainer === node) counts.ranges += 1;
  return rects.call(this);
};
"""

# Every animation frame's time, with the counts at that frame.
RECORDER = """
const bench = window.__bench = {frames: [], whole: [], ranges: []};
function frame(now) {
  bench.frames.push(now);
  bench.whole.push(window.__counts.whole);
  bench.ranges.push(window.__counts.ranges);
  if (!bench.stop) requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""

def load_share():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0]) / os.cpu_count()


def run(session, program, body, at):
    """One run of `program`: the overlay following deep in the long script. Returns its figures."""
    import prompter_world
    from prompter_world import Microphone, log_lines, open_overlay, program_with_model, set_appearance, word_offsets
    from test_shell import invoke, switch_to_page
    prompter_world.PROGRAM = conftest.PROGRAM = program
    load = load_share()
    Microphone(session)
    driver = session.drive(binary=program_with_model(session.root))
    driver.set_script_timeout(120)
    # The reading place is found at the default size, where the text is short enough for every build to
    # keep a hand scroll (a build that takes an unchanged layout of a taller text for a new one puts the
    # text back where it was before the scroll), and carried to the largest size by the size change.
    script_id = open_overlay(driver, body)
    wait_for(lambda: invoke(driver, "voice_status")["ok"]["state"] == "listening", timeout=120, what="listening")
    overlay = driver.current_window_handle
    driver.execute_script("const s = document.querySelector('.no-scrollbar');"
                          "s.scrollTop = s.scrollHeight * arguments[0]; s.dispatchEvent(new WheelEvent('wheel'));", at)
    seek = wait_for(lambda: [re.search(r"scrolled by hand to (\d+), offset (\d+)", line)
                             for line in log_lines(session, "scrolled by hand")], timeout=120, what="the seek")[-1]
    set_appearance(driver, font_size=FONT_SIZE)
    driver.switch_to.window(overlay)
    height = driver.execute_script("return document.querySelector('.no-scrollbar .prompter-text').offsetHeight")
    seconds = WARM_UP_SECONDS + RECORD_SECONDS + 2
    offsets = word_offsets(driver, int(seek.group(2)), int(seconds * 2.5) + 5)
    driver.execute_script(COUNTER)
    switch_to_page(driver, "/index.html")
    driver.execute_script(FEEDER, script_id, offsets, seconds)
    driver.switch_to.window(overlay)
    time.sleep(WARM_UP_SECONDS)
    driver.execute_script(RECORDER)
    time.sleep(RECORD_SECONDS)
    bench = driver.execute_script("window.__bench.stop = true; return window.__bench")
    frames = bench["frames"]
    gaps = [b - a for a, b in zip(frames, frames[1:])]
    span = (frames[-1] - frames[0]) / 1000 if len(frames) > 1 else float("nan")
    scroll_top = driver.execute_script("return document.querySelector('.no-scrollbar').scrollTop")
    return {"frames/s": (len(frames) - 1) / span, "p90 ms": percentile(gaps, 0.9), "longest ms": max(gaps),
            "layouts": bench["whole"][-1] - bench["whole"][0],
            "measures/frame": (bench["ranges"][-1] - bench["ranges"][0]) / max(1, len(frames) - 1),
            "load": load, "height px": height, "read from offset": int(seek.group(2)), "at the end px": scroll_top}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--at", type=float, default=0.5, help="where the reading starts, as a share of the text")
    parser.add_argument("--size", type=int, default=2_000_000, help="the script's length in characters")
    parser.add_argument("programs", nargs="+", metavar="NAME=PROGRAM")
    args = parser.parse_args()
    programs = [entry.split("=", 1) for entry in args.programs]
    from prompter_world import long_prose
    body = long_prose(args.size)
    results = {name: [] for name, _ in programs}
    with bench_display(programs[0][1]) as display:
        for round_number in range(args.rounds):
            for name, program in programs:
                figures = in_session(display, lambda s: run(s, program, body, args.at))
                results[name].append(figures)
                print(f"round {round_number + 1} {name:>8}: " + "  ".join(
                    f"{key} {value:.1f}" if isinstance(value, float) else f"{key} {value}"
                    for key, value in figures.items()), flush=True)
    print(f"{len(body)} characters at {FONT_SIZE:g} px, reading from {args.at:.0%} of the text, "
          f"{RECORD_SECONDS:g} s recorded after {WARM_UP_SECONDS:g} s; {os.cpu_count()} processors")
    for name, runs in results.items():
        def spread(key, digits=1):
            values = [r[key] for r in runs]
            return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}-{max(values):.{digits}f})"
        print(f"{name:>8}: frames/s {spread('frames/s')}  p90 {spread('p90 ms')} ms  longest {spread('longest ms')} ms  "
              f"whole-text layouts {spread('layouts', 0)}  measures/frame {spread('measures/frame', 2)}  "
              f"load/processor {spread('load', 2)}")


if __name__ == "__main__":
    main()
