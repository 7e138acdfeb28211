"""What the benchmarks read of a running program: its process tree, the memory (PSS) and processor time of
the whole tree, and a harness session (tests/e2e/conftest.py) of its own for one measured run."""
import contextlib
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import conftest  # noqa: E402
from conftest import Session  # noqa: E402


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
    """Proportional set size of pid and every process below it, in MB."""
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


def cpu_seconds(pid):
    """User + system time of pid and every process below it (their own, not their waited-for children)."""
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def in_session(display, job, prefix="lumen-bench-"):
    """Runs job with a fresh harness session (folders, bus) on the display and closes it afterwards."""
    s = Session(display, tempfile.mkdtemp(prefix=prefix))
    try:
        return job(s)
    finally:
        s.close()


@contextlib.contextmanager
def bench_display(program):
    """The harness's X server, window manager and compositor for a whole benchmark run of program."""
    conftest.PROGRAM = program
    display_gen = conftest.display.__wrapped__()
    try:
        yield next(display_gen)
    finally:
        try:
            next(display_gen)
        except StopIteration:
            pass


def median(values):
    """The median of the values that were measured (None stands for a run that gave none)."""
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")
