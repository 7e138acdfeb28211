#!/usr/bin/env python3
"""Shell benchmarks against a bare WebKitGTK program, in one run under one Xvfb + openbox + xcompmgr.
Both programs are measured the same way, without WebDriver: the start time is taken just before the
process is started, and each program runs the same page-side probe (shell/gtk/bench_probe.h) once its
main page has loaded -- ours when LUMEN_BENCH_PROBE is set, the bare one always.
  first paint   process start to the first frame after the main page's load (and to the first
                contentful paint where the page has one), median of runs
  memory        PSS summed over the program and all its WebKit processes once both windows exist
  round trip    a no-op command from the page, batches of 1,000 sequential calls (performance.now()
                is coarse here); also measured through WebDriver, as the end-to-end tests drive it
Usage: shell_bench.py <lumenscrivet> <bench_shell_bare> [runs]"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from conftest import stop, wait_for  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from processes import bench_display, in_session, median, pss_mb  # noqa: E402

SETTLE_SECONDS = 3.0




def probe_lines(session, process, prefix, timeout=60):
    def found():
        if process.poll() is not None:
            raise AssertionError(f"the program ended early:\n{session.output(process)}")
        return next((line for line in session.output(process).splitlines() if line.startswith(prefix)), None)
    return wait_for(found, timeout=timeout, what=f"the probe's {prefix.strip()} line")


def launch_probed(session, binary, args, bench_env):
    env = dict(session.env, **bench_env)
    start = time.time() * 1000
    process = session.launch(*args, binary=binary, env=env)
    return start, process


def paint_run(session, binary, args=(), bench_env=None):
    """(first frame after load ms, first contentful paint ms or None, PSS MB)"""
    start, process = launch_probed(session, binary, args, bench_env or {})
    fields = probe_lines(session, process, "paint ").split()
    frame = float(fields[1]) - start
    fcp = float(fields[3]) - start if float(fields[3]) > 0 else None
    time.sleep(SETTLE_SECONDS)
    memory = pss_mb(process.pid)
    stop(process)
    return frame, fcp, memory


def trip_run(session, binary, args=(), bench_env=None):
    _, process = launch_probed(session, binary, args, bench_env or {})
    line = probe_lines(session, process, "trip ", timeout=120)
    stop(process)
    return [float(t) for t in line.split()[1:]]


def driven_trip_run(session, binary):
    driver = session.drive(binary=binary)
    for handle in driver.window_handles:
        driver.switch_to.window(handle)
        if driver.execute_script("return location.pathname") == "/index.html":
            break
    trips = driver.execute_async_script(
        """
        const done = arguments[0];
        const shell = window.__LUMEN_SHELL__;
        (async () => {
          await new Promise((settled) => setTimeout(settled, 1000));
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
    return trips




def main():
    program, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    probe = {"LUMEN_BENCH_PROBE": "paint"}
    paints = {
        "bare 1 window": (bare, ("1",), None),
        "bare 2 windows": (bare, ("2",), None),
        "bare 2 windows, no compositing": (bare, ("2", "--no-compositing"), None),
        "lumenscrivet": (program, (), probe),
    }
    trips_of = {
        "bare handler": (bare, ("1", "--trip"), None),
        "lumenscrivet": (program, (), {"LUMEN_BENCH_PROBE": "trip"}),
    }
    results = {name: [] for name in paints}
    trips = {name: [] for name in trips_of}
    trips["lumenscrivet via WebDriver"] = []
    with bench_display(program) as display:
        for _ in range(runs):
            # Interleaved, so drift on the machine touches every program alike.
            for name, (binary, args, env) in paints.items():
                results[name].append(in_session(display, lambda s: paint_run(s, binary, args, env)))
        for name, (binary, args, env) in trips_of.items():
            trips[name].extend(in_session(display, lambda s: trip_run(s, binary, args, env)))
        trips["lumenscrivet via WebDriver"].extend(in_session(display, lambda s: driven_trip_run(s, program)))

    print(f"{'':34} {'first frame ms':>15} {'first contentful paint ms':>26} {'PSS MB':>8}   (median of {runs})")
    for name, values in results.items():
        print(f"{name:34} {median(v[0] for v in values):15.0f} {median(v[1] for v in values):26.0f} "
              f"{median(v[2] for v in values):8.0f}")
    for name, values in trips.items():
        print(f"round trip, {name:27} median {median(values):.3f} ms, best {min(values):.3f} ms  "
              f"(batches: {' '.join(f'{t:.3f}' for t in values)})")
    ours = results["lumenscrivet"]
    floor_paint = median(v[0] for v in results["bare 1 window"])
    floor_memory = median(v[2] for v in results["bare 2 windows"])
    print(f"first paint ratio to bare 1 window: {median(v[0] for v in ours) / floor_paint:.2f} (goal <= 1.15)")
    print(f"memory ratio to bare 2 windows:     {median(v[2] for v in ours) / floor_memory:.2f} (goal <= 1.15)")


if __name__ == "__main__":
    main()
