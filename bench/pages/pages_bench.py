#!/usr/bin/env python3
"""Main window benchmarks, in one run under one Xvfb + openbox + xcompmgr, each figure beside the
bare WebKitGTK program of bench/shell measured in the same run (runs interleaved):
  first paint   process start to the first frame painted after the main page's last change (the
                shell's page-side probe, LUMEN_BENCH_PROBE), with 1,000 scripts in the data folder;
                against the bare program with one window; median of runs
  memory        PSS of the program and all its WebKit processes once both windows exist and the main
                page shows the 1,000 scripts; against the bare program with two windows
  typing        500 keystrokes into the body of a 20,000-word script, each from its key event to the
                end of the next painted frame, measured in the page; median and worst
Usage: pages_bench.py <lumenscrivet> <bench_shell_bare> [runs]"""
import json
import os
import sys
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from conftest import wait_for  # noqa: E402
from shell_bench import paint_run  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from processes import bench_display, in_session, median  # noqa: E402

LIBRARY_SIZE = 1000
KEYSTROKES = 500
WORDS = ("the quick brown fox jumps over a lazy dog while seven wizards quietly judge boxing "
         "matches near an old river bank").split()


def seed_library(session, count, body_words=60):
    folder = os.path.join(session.data_dir, "scripts")
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        script_id = str(uuid.UUID(int=i + 1, version=4))
        body = " ".join(WORDS[(i + j) % len(WORDS)] for j in range(body_words))
        record = {"id": script_id, "title": f"Script {i + 1}", "body": body, "updated_ms": 1_700_000_000_000 + i}
        with open(os.path.join(folder, script_id + ".json"), "w") as f:
            json.dump(record, f, indent=2)



def library_run(session, program):
    seed_library(session, LIBRARY_SIZE)
    return paint_run(session, program, (), {"LUMEN_BENCH_PROBE": "paint"})


TYPING_PROBE = """
const done = arguments[0];
const field = document.querySelector('textarea');
const latencies = [];
field.addEventListener('keydown', (event) => {
  const pressed = event.timeStamp;
  requestAnimationFrame(() => setTimeout(() => latencies.push(performance.now() - pressed), 0));
}, true);
window.__typingLatencies = latencies;
field.focus();
field.setSelectionRange(field.value.length, field.value.length);
done(field.value.length);
"""


def typing_run(session, program):
    folder = os.path.join(session.data_dir, "scripts")
    os.makedirs(folder, exist_ok=True)
    body = " ".join(WORDS[i % len(WORDS)] for i in range(20_000))
    record = {"id": str(uuid.uuid4()), "title": "Long", "body": body, "updated_ms": 1}
    with open(os.path.join(folder, record["id"] + ".json"), "w") as f:
        json.dump(record, f, indent=2)
    driver = session.drive(binary=program)
    for handle in driver.window_handles:
        driver.switch_to.window(handle)
        if driver.execute_script("return location.pathname") == "/index.html":
            break
    wait_for(lambda: driver.execute_script("return document.querySelector('textarea')?.value.length ?? 0")
             == len(body), timeout=30, what="the long script in the editor")
    driver.execute_async_script(TYPING_PROBE)
    field = driver.switch_to.active_element
    for i in range(KEYSTROKES):
        field.send_keys(" " if i % 6 == 5 else "abcde"[i % 5])
    wait_for(lambda: driver.execute_script("return window.__typingLatencies.length") == KEYSTROKES,
             what="every keystroke's frame")
    latencies = driver.execute_script("return window.__typingLatencies")
    words = driver.execute_script("return document.querySelector('main input + p').textContent")
    driver.quit()
    session.driver = None
    return latencies, words



def main():
    program, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {"bare 1 window": [], "bare 2 windows": [], "bare 2 windows, no compositing": [],
               f"lumenscrivet, {LIBRARY_SIZE} scripts": []}
    with bench_display(program) as display:
        for _ in range(runs):
            results["bare 1 window"].append(in_session(display, lambda s: paint_run(s, bare, ("1",))))
            results["bare 2 windows"].append(in_session(display, lambda s: paint_run(s, bare, ("2",))))
            results["bare 2 windows, no compositing"].append(
                in_session(display, lambda s: paint_run(s, bare, ("2", "--no-compositing"))))
            results[f"lumenscrivet, {LIBRARY_SIZE} scripts"].append(in_session(display, lambda s: library_run(s, program)))
        latencies, words = in_session(display, lambda s: typing_run(s, program))

    print(f"{'':32} {'first paint ms':>15} {'PSS MB':>8}   (median of {runs})")
    for name, values in results.items():
        print(f"{name:32} {median(v[0] for v in values):15.0f} {median(v[2] for v in values):8.0f}")
    ours = results[f"lumenscrivet, {LIBRARY_SIZE} scripts"]
    paint_ratio = median(v[0] for v in ours) / median(v[0] for v in results["bare 1 window"])
    memory_ratio = median(v[2] for v in ours) / median(v[2] for v in results["bare 2 windows"])
    print(f"first paint ratio to bare 1 window: {paint_ratio:.2f} (goal <= 1.15)")
    print(f"memory ratio to bare 2 windows:     {memory_ratio:.2f} (goal <= 1.15)")
    # Our views draw without accelerated compositing; the bare program can too.
    plain_ratio = median(v[2] for v in ours) / median(v[2] for v in results["bare 2 windows, no compositing"])
    print(f"memory ratio to bare 2 windows without compositing: {plain_ratio:.2f}")
    ordered = sorted(latencies)
    print(f"typing, 20,000 words ({words}): {len(latencies)} keystrokes, key event to painted frame "
          f"median {median(latencies):.1f} ms, 95th {ordered[int(len(ordered) * 0.95)]:.1f} ms, "
          f"worst {max(latencies):.1f} ms (goal median <= 16, worst <= 50)")


if __name__ == "__main__":
    main()
