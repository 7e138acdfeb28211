"""Start-up as a user meets it: a state file that is not a file never stops a start, a library is used
by one copy at a time whatever session the copies run in, and a start that cannot make its folders
says which path is wrong and how."""
import os
import re
import subprocess

import pytest

from conftest import read_line, wait_for

ALREADY_RUNNING = ("Lumenscrivet is already running in another session. Only one copy at a time can use your "
                   "scripts. Close Lumenscrivet there, then start it again here.")
DEFAULT_SIZE = (1100, 720)


def visible_program_windows(session, env, pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env, capture_output=True,
                         text=True, timeout=20).stdout
    return [int(w) for w in out.split()]


def another_session(session):
    """The environment of another login session of the same user: its own X display with its own
    window manager and its own session bus, the same home and data folders."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    session.processes.append(xvfb)
    env = dict(session.env, DISPLAY=f":{read_line(read_end, 20)}")
    os.close(read_end)
    env["XDG_RUNTIME_DIR"] = os.path.join(session.root, "runtime-other")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                            f"--address=unix:path={env['XDG_RUNTIME_DIR']}/bus"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, env=env)
    session.processes.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout.fileno(), 10)
    session.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
    wait_for(lambda: subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0,
             what="the other session's window manager")
    return env


def refused_with_its_message(session, env, process):
    """The copy shows its one small message window, ends once it is closed, and opened nothing else."""
    (dialog,) = wait_for(lambda: visible_program_windows(session, env, process.pid), timeout=30,
                         what="the message window")
    title = subprocess.run(["xdotool", "getwindowname", str(dialog)], env=env, capture_output=True, text=True).stdout
    kind = subprocess.run(["xprop", "-id", str(dialog), "_NET_WM_WINDOW_TYPE"], env=env, capture_output=True,
                          text=True).stdout
    assert title.strip() == "Lumenscrivet" and "_NET_WM_WINDOW_TYPE_DIALOG" in kind, "not the message window"
    # The launch's only window: it stays in the task bar, where it can be found behind other windows.
    states = subprocess.run(["xprop", "-id", str(dialog), "_NET_WM_STATE"], env=env, capture_output=True,
                            text=True).stdout
    assert "_NET_WM_STATE_SKIP_TASKBAR" not in states, states
    assert process.poll() is None, "it ended before the user could read the message"
    # Its one button, Close, spans the bottom of the window.
    info = subprocess.run(["xwininfo", "-id", str(dialog)], env=env, capture_output=True, text=True).stdout
    width, height = (int(re.search(name + r": +(\d+)", info).group(1)) for name in ("Width", "Height"))
    subprocess.run(["xdotool", "mousemove", "--window", str(dialog), str(width // 2), str(height - 12), "click", "1"],
                   env=env, timeout=20)
    assert process.wait(20) == 1
    assert ALREADY_RUNNING in session.output(process)
    assert "[INFO]" not in session.output(process)  # it never started logging, nor touched the log file


def test_a_copy_in_another_session_opens_nothing_and_says_the_program_runs_elsewhere(session):
    first = session.launch()
    (main,) = wait_for(session.visible_windows, timeout=30, what="the first copy's window")
    other = another_session(session)
    second = session.launch(env=other)
    refused_with_its_message(session, other, second)
    assert first.poll() is None and session.visible_windows() == [main]

    # The first copy's lock goes with it: a start in the other session then opens the library.
    session.x("wmctrl", "-i", "-c", hex(main))
    assert first.wait(30) == 0
    third = session.launch(env=other)
    wait_for(lambda: visible_program_windows(session, other, third.pid), timeout=30, what="the other session's window")
    assert ALREADY_RUNNING not in session.output(third)


def test_a_copy_without_a_session_bus_opens_nothing_on_the_same_library(session):
    first = session.launch()
    wait_for(session.visible_windows, timeout=30, what="the first copy's window")
    no_bus = dict(session.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={session.root}/no-bus-here")
    second = session.launch(env=no_bus)
    refused_with_its_message(session, no_bus, second)
    assert first.poll() is None


def fifo(path):
    os.mkfifo(path)


def link_to_dev_zero(path):
    os.symlink("/dev/zero", path)


def folder(path):
    os.mkdir(path)


@pytest.mark.parametrize("which", ["window state", "log"])
@pytest.mark.parametrize("make", [fifo, link_to_dev_zero, folder], ids=["fifo", "link-to-dev-zero", "folder"])
def test_a_state_file_that_is_not_a_regular_file_never_stops_a_start(session, which, make):
    if which == "window state":
        path = os.path.join(session.data_dir, ".window-state.json")
    else:
        path = session.log_file
    os.makedirs(os.path.dirname(path), exist_ok=True)
    make(path)
    process = session.launch()
    (main,) = wait_for(session.visible_windows, timeout=30, what="the main window")
    wait_for(lambda: session.geometry(main) == DEFAULT_SIZE, what="the main window at its default size")
    if which == "log":
        wait_for(lambda: "the log file cannot be used, so nothing is logged to a file: " + path in
                 session.output(process), what="the word on standard error")
    session.x("wmctrl", "-i", "-c", hex(main))
    assert process.wait(30) == 0


def data_is_a_file(session):
    os.makedirs(os.path.dirname(session.data_dir))
    with open(session.data_dir, "w") as f:
        f.write("not a folder")
    recordings = os.path.join(session.data_dir, "recordings")
    return f"the folder {recordings} cannot be made: {session.data_dir} is a file, not a folder"


def a_file_in_place_of(name):
    def damage(session):
        os.makedirs(session.data_dir)
        path = os.path.join(session.data_dir, name)
        with open(path, "w") as f:
            f.write("not a folder")
        return f"the folder {path} cannot be made: {path} is a file, not a folder"
    return damage


def data_is_immutable(session):
    os.makedirs(session.data_dir)
    subprocess.run(["chattr", "+i", session.data_dir], check=True)
    recordings = os.path.join(session.data_dir, "recordings")
    return f"the folder {recordings} cannot be made in {session.data_dir}: Operation not permitted"


@pytest.mark.parametrize("damage", [data_is_a_file, a_file_in_place_of("scripts"), a_file_in_place_of("recordings"),
                                    data_is_immutable],
                         ids=["data-is-a-file", "scripts-is-a-file", "recordings-is-a-file", "data-immutable"])
def test_a_start_that_cannot_make_its_folders_names_the_path_and_the_fault(session, damage):
    try:
        expected = damage(session)
        process = session.launch()
        assert process.wait(60) == 101
        assert f"error while running Lumenscrivet: {expected}\n" in session.output(process)
    finally:
        if os.path.isdir(session.data_dir):
            subprocess.run(["chattr", "-i", session.data_dir], check=True)  # so that the test's folder can go
