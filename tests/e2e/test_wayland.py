"""On a Wayland session the prompter must still float: with both a Wayland compositor and an X display,
the windows open on X11 (XWayland on a real desktop), where keep-above, skip-taskbar, sticky and the
overlay's placement work; Wayland is used only when no X display can be opened, or when the user asked
for it with GDK_BACKEND."""
import os
import subprocess
import time

import pytest

from conftest import stop, wait_for
from test_shell import invoke, switch_to_page, wait_started

SOCKET = "wayland-lumen"


@pytest.fixture
def wayland(session):
    """A headless Wayland compositor in the test's runtime folder; the program's environment names it."""
    if not os.access("/usr/bin/weston", os.X_OK):
        pytest.fail("weston is missing: run scripts/setup")
    runtime = session.env["XDG_RUNTIME_DIR"]
    log = open(os.path.join(session.root, "weston.log"), "w+b")
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
                               "--no-config", "--shell=kiosk-shell.so"],
                              env=dict(session.env), stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: os.path.exists(os.path.join(runtime, SOCKET)), what="the Wayland compositor's socket")
        session.env["WAYLAND_DISPLAY"] = SOCKET
        session.env["XDG_SESSION_TYPE"] = "wayland"
        yield weston
    finally:
        # Ended after the program (session.close, which runs later, stops the program's processes).
        session.processes.insert(0, weston)
        log.close()


def test_overlay_floats_as_an_x11_window_on_a_wayland_session(session, wayland):
    driver = session.drive()
    switch_to_page(driver, "/index.html")
    script = invoke(driver, "create_script")["ok"]["id"]
    assert invoke(driver, "overlay_open", {"scriptId": script}) == {"ok": None}

    windows = wait_started(session, 2)
    overlay = next(w for w in windows if session.geometry(w) == (640, 220))
    props = wait_for(lambda: (p := session.x("xprop", "-id", str(overlay))) and "_NET_WM_STATE_ABOVE" in p and p,
                     what="the overlay's window-manager state")
    for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        assert state in props
    assert "_NET_WM_DESKTOP(CARDINAL) = 4294967295" in props
    assert wayland.poll() is None, "the compositor ended"

    # Closing it from its page hides the X11 window again; main stays.
    switch_to_page(driver, "/overlay.html")
    assert invoke(driver, "overlay_close") == {"ok": None}
    wait_for(lambda: len(session.visible_windows()) == 1, what="the overlay to hide")


def wayland_toplevel_titles(output):
    """The titles the program gave Wayland toplevels, from the client's protocol trace."""
    return [line for line in output.splitlines() if "xdg_toplevel@" in line and ".set_title(" in line]


@pytest.mark.parametrize("case", ["no X display", "GDK_BACKEND=wayland"])
def test_wayland_only_without_an_x_display_or_when_asked(session, wayland, case):
    env = dict(session.env, WAYLAND_DEBUG="client")
    if case == "no X display":
        del env["DISPLAY"]
    else:
        env["GDK_BACKEND"] = "wayland"
    process = session.launch(env=env)
    wait_for(lambda: wayland_toplevel_titles(session.output(process)) or process.poll() is not None, timeout=30,
             what="a Wayland window")
    assert process.poll() is None, session.output(process)[-2000:]
    assert any('"Lumenscrivet"' in line for line in wayland_toplevel_titles(session.output(process)))
    assert "failed to start" not in session.output(process)
    time.sleep(0.5)
    assert session.visible_windows() == []  # nothing on the X display
    stop(process)
