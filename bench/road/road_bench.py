"""The road of a spoken word in the real program, measured: from the start of a word's sound at the
microphone to its `position` event in the overlay page, and to the prompter's scroll reaching the
height of that position; the CPU of all the program's processes while listening and following; and
their memory (PSS) over a long run.

Runs under the end-to-end harness (tests/e2e/conftest.py) with the demonstration model and a pipe
source, on PulseAudio and on PipeWire's pulse server. Not part of the test command:

  bench/road/run [--minutes N] [--sound pulseaudio|pipewire|both]      (build-dir from LUMEN_BUILD_DIR)

Each reading is the whole script read aloud at about 2.5 words a second, with gaps of random length so
that word starts fall at every phase of the 250 ms recognition step; after the last word a hand scroll
back to the top and the next reading. The private memory of the overlay's web process is sampled every
few seconds throughout.
"""
import os
import random
import re
import statistics
import time

import numpy as np
import pytest

import conftest
import demo_reading
from conftest import wait_for
from test_road import MIC_RATE, SCROLL_FOR_BODY, Road

conftest.TEST_TIME_LIMIT = 4 * 3600  # the harness's per-test limit is for tests, not for a long run

MINUTES = float(os.environ.get("LUMEN_ROAD_MINUTES", "1"))
MEMORY_SAMPLE_S = 5.0
MEMORY_SLICE_MIN = 5
HAND_SCROLL_TRIES = 3
SOUNDS = os.environ.get("LUMEN_ROAD_SOUNDS", "pulseaudio,pipewire").split(",")

# Every animation frame, the scroll position with the time; scrollFor as the follow loop computes it.
SAMPLER = SCROLL_FOR_BODY + """
const road = window.__road;
road.frames = [];
const s = document.querySelector('.no-scrollbar');
const tick = () => { road.frames.push([Date.now(), s.scrollTop]); requestAnimationFrame(tick); };
requestAnimationFrame(tick);
road.scrollFor = scrollFor;
return true;
"""


def program_pids(session):
    """The program and the web processes it started: the descendants of this session's WebKitWebDriver
    (other programs of the same name on the machine are not ours)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents[int(entry)] = int(fields[1])
            except OSError:
                continue
    driver = session.driver_process.pid
    found = {p for p, parent in parents.items() if parent == driver and _exe_name(p) == "lumenscrivet"}
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in found and pid not in found:
                found.add(pid)
                changed = True
    return sorted(found)


def _exe_name(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        return ""


def cpu_by_program(pids):
    """CPU seconds so far of each program (by executable name) among `pids`."""
    totals = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        name = _exe_name(pid) or "?"
        totals[name] = totals.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return totals


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


def memory_kib(pids):
    """PSS and private memory (what no other process shares) of `pids`, in KiB. The PSS of shared
    libraries moves with the number of other processes that map them (other WebKit programs on the
    machine, say); private memory does not, so it is the figure that shows growth of our own."""
    pss = private = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            continue
    return pss, private


class LogFollower:
    """Every line of the program's log file, in order. The log plugin deletes a full file (40,000 bytes)
    and starts afresh, so counting lines in the file as it is now goes back to zero now and then; the
    follower keeps the old file open and reads its last lines before going on to the new one."""

    def __init__(self, path):
        self.path = path
        self.file = None
        self.lines = []
        self.partial = ""
        self.fresh_starts = 0

    def _take(self):
        text = self.partial + self.file.read()
        *whole, self.partial = text.split("\n")
        self.lines += whole

    def poll(self):
        if self.file is None:
            try:
                self.file = open(self.path, encoding="utf-8", errors="replace")
            except FileNotFoundError:
                return self.lines
        self._take()
        try:
            replaced = os.stat(self.path).st_ino != os.fstat(self.file.fileno()).st_ino
        except FileNotFoundError:
            replaced = False  # deleted, and the new one not made yet
        if replaced:
            self._take()
            self.file.close()
            self.file, self.partial = None, ""
            self.fresh_starts += 1
            return self.poll()
        return self.lines


HAND_SCROLL = re.compile(r"scrolled by hand to (\d+), offset (\d+)$")
SEEK = re.compile(r"seek to offset (\d+): word (\d+) \(generation (\d+)\)$")


def hand_scroll_seeks(lines, generation):
    """The seeks that hand scrolls asked for, in `lines`: the page's "scrolled by hand to {top}, offset
    {offset}" followed by the voice's "seek to offset {offset}: word {word} (generation {g})" with g newer
    than `generation`. voice_listen logs the same seek line, without a hand scroll line before it.
    [(top, offset, word, generation)]"""
    found, scrolled = [], None
    for line in lines:
        if m := HAND_SCROLL.search(line):
            scrolled = (int(m[1]), int(m[2]))
        elif (m := SEEK.search(line)) and scrolled and int(m[1]) == scrolled[1] and int(m[3]) > generation:
            found.append(scrolled + (int(m[2]), int(m[3])))
            scrolled = None
    return found


def overlay_web_process(pids):
    """The overlay's web process: the one web process that composites (it has WebKit's ThreadedCompositor
    threads; the main window draws without accelerated compositing)."""
    for pid in pids:
        if _exe_name(pid) != "WebKitWebProcess":
            continue
        try:
            names = [open(f"/proc/{pid}/task/{t}/comm").read() for t in os.listdir(f"/proc/{pid}/task")]
        except OSError:
            continue
        if any("Compositor" in n for n in names):
            return pid
    return None


def growth(series):
    """Percent change from the mean of the first three samples to the mean of the last three."""
    if len(series) < 2:
        return 0.0
    n = min(3, len(series) // 2)
    first, last = statistics.mean(series[:n]), statistics.mean(series[-n:])
    return 100.0 * (last - first) / first


def jittered_reading(words, rng):
    """The words' sounds with gaps of 0 to 60 ms more than usual, and where each word starts."""
    parts, starts, at = [], [], 0
    for w in words:
        sound = demo_reading.word_sound(w, MIC_RATE)
        gap = np.zeros(int(rng.uniform(0.0, 0.06) * MIC_RATE), np.float32)
        starts.append(at)
        parts += [sound, gap]
        at += len(sound) + len(gap)
    return np.concatenate(parts), starts


def memory_slices(samples):
    """(start minute, [MiB]) for each MEMORY_SLICE_MIN minutes of (minute, MiB) samples."""
    slices = {}
    for at, mib in samples:
        slices.setdefault(int(at // MEMORY_SLICE_MIN) * MEMORY_SLICE_MIN, []).append(mib)
    return sorted(slices.items())


def summary(values):
    if not values:
        return "none"
    return (f"median {statistics.median(values):.0f} ms, worst {max(values):.0f} ms, best {min(values):.0f} ms "
            f"over {len(values)} words")


def measure(road, first_word, heard_at, generation):
    """Event and scroll latencies of one reading, in ms, from the page's records."""
    road.overlay()
    positions = [p for p in road.driver.execute_script("return window.__road.positions")
                 if p["generation"] == generation]
    frames = road.driver.execute_script("return window.__road.frames")
    events, scrolls = [], []
    for p in positions:
        heard = p["word"] - 1 - first_word  # the word whose sound moved the position
        if not 0 <= heard < len(heard_at) or heard_at[heard] is None:
            continue
        start_ms = heard_at[heard] * 1000.0
        events.append(p["t"] - start_ms)
        target = road.driver.execute_script("return window.__road.scrollFor(arguments[0])", p["offset"])
        reached = next((t for t, top in frames if t >= p["t"] and top >= target - 1.0), None)
        if reached is not None:
            scrolls.append(reached - start_ms)
    return events, scrolls, len(positions)


@pytest.mark.parametrize("sound", SOUNDS)
def test_road_latency_cpu_and_memory(session, sound, capsys):
    road = Road(session, sound=sound)
    rng = random.Random(11)
    try:
        generation = road.start_following()
        road.overlay()
        assert road.driver.execute_script(SAMPLER) is True
        pids = program_pids(session)
        events, scrolls, moved = [], [], 0
        cpu_start, wall_start = cpu_seconds(pids), time.monotonic()
        by_program_start = cpu_by_program(pids)
        pss_series = []
        overlay_pid = overlay_web_process(pids)
        overlay_private = []  # (minutes since the start, MiB)
        log = LogFollower(session.log_file)
        hand_scrolls = []  # (reading, tries, the tops the page's settles read)
        deadline = time.monotonic() + MINUTES * 60
        first = 0
        while True:
            words = road.indices[first:]
            samples, starts = jittered_reading(words, rng)
            heard_at = road.reader.read(samples, starts)
            while road.reader.busy() and not road.reader.failed:
                if overlay_pid:
                    overlay_private.append(((time.monotonic() - wall_start) / 60,
                                            memory_kib([overlay_pid])[1] / 1024))
                time.sleep(MEMORY_SAMPLE_S)
            road.reader.wait_done(len(samples) / MIC_RATE + 60)
            time.sleep(2.0)
            e, s, n = measure(road, first, heard_at, generation)
            events += e
            scrolls += s
            moved += n
            pss_series.append(memory_kib(program_pids(session)))
            road.driver.execute_script("window.__road.positions = []; window.__road.frames = [];"
                                       " window.__road.scrolls = [];")
            if time.monotonic() > deadline:
                break
            # Back to the top by hand; the next reading starts where the seek put the reader. A settle
            # that read the scroll position before the wheel's scroll was applied seeks elsewhere: the
            # wheel goes again (at the top by then), so that every reading is the whole script.
            overlay = next(w for w in session.visible_windows() if session.geometry(w)[1] < 400)
            session.x("xdotool", "mousemove", "--window", str(overlay), "320", "150")
            tops = []
            for _ in range(HAND_SCROLL_TRIES):
                seen = len(log.poll())
                session.x("xdotool", "click", "--repeat", "80", "--delay", "10", "4")
                wait_for(lambda: hand_scroll_seeks(log.poll()[seen:], generation), timeout=20,
                         what="the seek of the hand scroll")
                time.sleep(1.0)  # a second settle, if any, comes within its wait
                top, _, word, generation = hand_scroll_seeks(log.poll()[seen:], generation)[-1]
                tops.append(top)
                first = word
                if word == 0:
                    break
            hand_scrolls.append((len(pss_series), len(tops), tops))
            time.sleep(0.5)
        wall = time.monotonic() - wall_start
        cpu = cpu_seconds(program_pids(session)) - cpu_start
        by_program = cpu_by_program(program_pids(session))
        shares = {name: 100.0 * (t - by_program_start.get(name, 0.0)) / wall for name, t in by_program.items()}
        with capsys.disabled():
            print(f"\n== {sound}: {wall / 60:.1f} min, {moved} positions")
            print(f"start of a word's sound -> position event:   {summary(events)}")
            print(f"start of a word's sound -> scroll reached:   {summary(scrolls)}")
            print(f"CPU of the program's {len(pids)} processes: {100.0 * cpu / wall:.1f} % of one core ("
                  + ", ".join(f"{name} {share:.1f} %" for name, share in sorted(shares.items(), key=lambda x: -x[1])
                              if share >= 0.05) + ")")
            pss = [p for p, _ in pss_series]
            private = [u for _, u in pss_series]
            print(f"PSS after each reading (MiB): {[round(p / 1024, 1) for p in pss]}")
            print(f"private memory after each reading (MiB): {[round(u / 1024, 1) for u in private]}")
            print(f"growth, first three readings to last three: PSS {growth(pss):+.2f} %, "
                  f"private {growth(private):+.2f} %")
            last = {}
            for pid in program_pids(session):
                name = _exe_name(pid) or "?"
                last[name] = last.get(name, 0) + memory_kib([pid])[1]
            if overlay_private:
                print(f"overlay web process (pid {overlay_pid}) private memory, lowest and highest sample "
                      f"(every {MEMORY_SAMPLE_S:.0f} s) in each {MEMORY_SLICE_MIN} minutes (MiB): " + ", ".join(
                          f"{int(at)}-{int(at) + MEMORY_SLICE_MIN}: {min(v):.1f}/{max(v):.1f}"
                          for at, v in memory_slices(overlay_private)))
            missed = [h for h in hand_scrolls if h[1] > 1 or h[2][-1] != 0]
            print(f"hand scrolls back to the top: {len(hand_scrolls)}, of which {len(missed)} took the wheel "
                  f"more than once; the settles' scroll tops where they did (reading, tries, tops): {missed}")
            print(f"log: {len(log.poll())} lines, the file started afresh {log.fresh_starts} times")
            print("private memory at the end (MiB): " +
                  ", ".join(f"{n} {v / 1024:.1f}" for n, v in sorted(last.items(), key=lambda x: -x[1])))
    finally:
        road.close()
