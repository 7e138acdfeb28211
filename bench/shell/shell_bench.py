#!/usr/bin/env python3
"""Shell benchmarks against a bare WebKitGTK program, in one run under one Xvfb + openbox + xcompmgr:
  first paint   process start to the main page's first contentful paint (Paint Timing), median of runs
  memory        PSS summed over the program and all its WebKit processes once both windows exist
  round trip    a no-op command from the page, in batches (performance.now() is coarse here)
Usage: shell_bench.py <lumenscrivet> <bench_shell_bare> [runs]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import conftest  # noqa: E402
from conftest import Session, stop, wait_for  # noqa: E402


def tree(pid):
    """pid and all its descendants."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def pss_mb(pid):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def wait_quiet(pid, seconds=3.0):
    time.sleep(seconds)
    return pss_mb(pid)


def bare_run(session, binary, windows, extra=()):
    start = time.time() * 1000
    process = session.launch(str(windows), *extra, binary=binary)
    line = wait_for(lambda: next((l for l in session.output(process).splitlines() if l.startswith("paint ")), None),
                    timeout=30, what="the bare program's paint")
    paint = float(line.split()[1]) - start
    memory = wait_quiet(process.pid)
    stop(process)
    return paint, memory


def program_run(session, binary):
    start = time.time() * 1000
    driver = session.drive(binary=binary)
    for handle in driver.window_handles:
        driver.switch_to.window(handle)
        if driver.execute_script("return location.pathname") == "/index.html":
            break
    fcp = driver.execute_script(
        "const p = performance.getEntriesByType('paint');"
        "return performance.timeOrigin + (p.length ? p[0].startTime : performance.timing.loadEventEnd - performance.timeOrigin);")
    children = [int(c) for c in open(f"/proc/{session.driver_process.pid}/task/{session.driver_process.pid}/children").read().split()]
    memory = wait_quiet(children[0]) if children else float("nan")
    trip = driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        (async () => {
          const batch = 1000, results = [];
          for (let round = 0; round < 5; ++round) {
            const t0 = performance.now();
            for (let i = 0; i < batch; ++i) await shell.invoke('plugin:event|unlisten', {event: 'x', eventId: 0});
            results.push((performance.now() - t0) / batch);
          }
          done(results);
        })();
        """)
    driver.quit()
    session.driver = None
    stop(session.driver_process)
    return fcp - start, memory, trip


def main():
    program, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    conftest.PROGRAM = program
    display_gen = conftest.display.__wrapped__()
    display = next(display_gen)
    results = {"bare 1 window": [], "bare 2 windows": [], "bare 2 windows, no compositing": [], "lumenscrivet": []}
    trips = []
    try:
        for _ in range(runs):
            for name, args in (("bare 1 window", (1,)), ("bare 2 windows", (2,)),
                               ("bare 2 windows, no compositing", (2, "--no-compositing"))):
                s = Session(display, tempfile.mkdtemp(prefix="lumen-bench-"))
                try:
                    results[name].append(bare_run(s, bare, args[0], args[1:]))
                finally:
                    s.close()
            s = Session(display, tempfile.mkdtemp(prefix="lumen-bench-"))
            s.driver_process = None
            try:
                paint, memory, trip = program_run(s, program)
                results["lumenscrivet"].append((paint, memory))
                trips.extend(trip)
            finally:
                s.close()
    finally:
        try:
            next(display_gen)
        except StopIteration:
            pass
    print(f"{'':34} {'first paint ms':>15} {'PSS MB':>8}   (median of {runs})")
    for name, values in results.items():
        print(f"{name:34} {statistics.median(v[0] for v in values):15.0f} {statistics.median(v[1] for v in values):8.0f}")
    print("round trips per batch (ms):", " ".join(f"{t:.3f}" for t in trips))
    print(f"command round trip: median {statistics.median(trips):.3f} ms, best {min(trips):.3f} ms "
          f"(batches of 1000 no-op calls)")
    ours = results["lumenscrivet"]
    floor_paint = statistics.median(v[0] for v in results["bare 1 window"])
    floor_memory = statistics.median(v[1] for v in results["bare 2 windows"])
    print(f"first paint ratio to bare 1 window: {statistics.median(v[0] for v in ours) / floor_paint:.2f} (goal <= 1.15)")
    print(f"memory ratio to bare 2 windows:     {statistics.median(v[1] for v in ours) / floor_memory:.2f} (goal <= 1.15)")


if __name__ == "__main__":
    main()
