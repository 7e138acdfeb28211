"""What the pointer tests of both windows share: taps through the X server that must move and resize
nothing, another program's window brought up over the pointer, and where a window's own area lies on
the screen. Every press, move and key goes through the X server (xdotool); the pages are only read."""
import re
import subprocess
import time

from conftest import wait_for
from test_shell import invoke

# Counts the presses the page hears; read only, it changes nothing the page does.
COUNT_PRESSES = "window.__presses = 0; addEventListener('mousedown', () => __presses++, true);"

# A window of another program that asks to stay above the others, so it comes up over the prompter too.
_COVER = r'''
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
x, y, width, height = map(int, sys.argv[1:])
window = Gtk.Window(title="Cover")
window.set_keep_above(True)
window.set_default_size(width, height)
window.move(x, y)
window.connect("map-event", lambda *_: print("mapped", flush=True))
window.show_all()
GLib.io_add_watch(0, GLib.IO_IN | GLib.IO_HUP, lambda *_: Gtk.main_quit())
Gtk.main()
'''


def pointer(session):
    out = session.x("xdotool", "getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"])


def client_origin(session, window):
    """Where a window's own area (inside the window manager's frame) starts on the screen."""
    info = session.x("xwininfo", "-id", str(window))
    return (int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1)),
            int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1)))


def window_box(session, window):
    """Position and size on the screen, as the window manager placed it."""
    out = session.x("xdotool", "getwindowgeometry", "--shell", str(window))
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def tap_moves_nothing(session, driver, window, point, what):
    """Taps at a screen point (press and release at once, as a touchpad's tap does), waits until the page
    has had the press and the shell has served what the page asked for on it, then moves the pointer on
    at a hand's pace: the window must keep its place and size. The page needs COUNT_PRESSES first."""
    before = window_box(session, window)
    seen = driver.execute_script("return __presses")
    session.x("xdotool", "mousemove", str(point[0]), str(point[1]), "click", "1")
    wait_for(lambda: driver.execute_script("return __presses") > seen, what=f"{what}: the page to have the press")
    # The page asked the shell to drag on its press; this call comes after it on the same channel.
    invoke(driver, "voice_status")
    for step in range(1, 11):
        session.x("xdotool", "mousemove", str(point[0] + 9 * step), str(point[1] + 6 * step))
        time.sleep(0.03)
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline:
        now = window_box(session, window)
        assert now == before, f"{what}: the window went from {before} to {now} after a tap"
        time.sleep(0.1)


class Cover:
    """Another program's window, kept above the others, shown centred on a screen point until closed."""

    def __init__(self, session, centre, size=(300, 200)):
        x, y = centre[0] - size[0] // 2, centre[1] - size[1] // 2
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", _COVER, str(x), str(y), *map(str, size)],
                                        env=session.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        session.processes.append(self.process)
        assert self.process.stdout.readline().strip() == "mapped", "the covering window did not come up"

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)
