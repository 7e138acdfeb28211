"""The main window opens again as it was when its close was asked for: a maximised window stays
maximised, and keeps the size and place it had before, also when the close comes right after a key,
while the page still sends its edit."""
import json
import os
import re
import signal

import pytest

from conftest import wait_for
from main_window_page import open_main, seed_scripts, stored_scripts
from test_exit_paths import ended, program_pid
from test_main_window_saves import editor, type_at_end

KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)
MAXIMISED = ("_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")


def maximised(session, window):
    state = session.x("xprop", "-id", str(window), "_NET_WM_STATE")
    return all(flag in state for flag in MAXIMISED)


def frame_extents(session, window):
    """left, right, top, bottom: what the window manager's frame adds around the window."""
    return tuple(int(v) for v in session.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS").split("=")[1].split(","))


def frame_place(session, window):
    """The frame's top left corner on the screen (the place the program keeps) and the window's size."""
    info = session.x("xwininfo", "-id", str(window))
    x, y, width, height = (int(re.search(name + r": +(-?\d+)", info).group(1))
                           for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    left, _, top, _ = frame_extents(session, window)
    return x - left, y - top, width, height


def frame_close_button(session, window):
    """The centre of the close button in the window manager's title bar (openbox puts it last, at the
    right end), in screen coordinates."""
    x, y, width, _ = frame_place(session, window)
    left, right, top, _ = frame_extents(session, window)
    return x + left + width + right - top // 2, y + top // 2


def close_by(session, how, window, pid):
    """The xdotool steps that follow the last key at once, or what is done right after it."""
    if how == "frame button":
        bx, by = frame_close_button(session, window)
        return ["mousemove", str(bx), str(by), "click", "1"], None
    if how == "window manager":
        return (), lambda: session.x("wmctrl", "-i", "-c", hex(window))
    return (), lambda: os.kill(pid, signal.SIGTERM)


@pytest.mark.parametrize("how", ["frame button", "window manager", "SIGTERM"])
def test_a_maximised_window_closed_right_after_a_key_opens_maximised_again(session, how):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    wait_for(lambda: editor(driver), what="the editor")
    (main,) = session.visible_windows()
    pid = program_pid(session, main)
    session.x("xdotool", "windowmove", str(main), "130", "70")
    before = wait_for(lambda: (lambda now: now[:2] == (130, 70) and now)(frame_place(session, main)), what="the move")
    session.x("wmctrl", "-i", "-r", hex(main), "-b", "add,maximized_vert,maximized_horz")
    wait_for(lambda: maximised(session, main) and frame_place(session, main)[2] > before[2],
             what="the maximised window")
    # The page lays itself out anew for the new size a moment later: the field is found where it is then.
    wait_for(lambda: driver.execute_script("return innerWidth") == frame_place(session, main)[2],
             what="the page's new width")

    then, after = close_by(session, how, main, pid)
    type_at_end(session, driver, "body", " and goodbye", then=then)
    if after:
        after()
    wait_for(lambda: ended(pid), timeout=30, what="the program to end")
    assert stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " and goodbye"
    with open(os.path.join(session.data_dir, ".window-state.json")) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is True
    assert (saved["x"], saved["y"], saved["width"], saved["height"]) == before

    again = session.launch()
    (main,) = wait_for(session.visible_windows, timeout=30, what="the main window of the next start")
    wait_for(lambda: maximised(session, main), what="the next start's window maximised")
    session.x("wmctrl", "-i", "-r", hex(main), "-b", "remove,maximized_vert,maximized_horz")
    try:
        wait_for(lambda: frame_place(session, main) == before, what=f"the window back at {before} once unmaximised")
    except AssertionError as error:
        raise AssertionError(f"{error}; it is at {frame_place(session, main)}") from None
    session.x("wmctrl", "-i", "-c", hex(main))
    assert again.wait(30) == 0
