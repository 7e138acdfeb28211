"""Every way out of the program ends it as a close of the main window does: a signal from the session
or the terminal, Restart in the update notice, and the install at exit. What was typed last is in its
file, the main window opens again where it was, at its size, and an update keeps the speech model the
user put into the program folder."""
import json
import os
import shutil
import signal
import time

import pytest
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import wait_for
from main_window_page import editor_fields, open_main, seed_scripts, stored_scripts
from main_window_release import ReleaseServer, answers_version, program_folder

UPDATE_PROBE = os.environ.get("LUMEN_E2E_UPDATE_PROBE", "")
KEYNOTE = ("0f8fad5b-d9cb-469f-a165-70867728950e", "Keynote", "Good morning and welcome to the show", 3000)
MODEL_FILES = ["features.json", "meta.json", "vocab.json", "encoder.onnx", "pred.onnx", "joint.onnx"]
NOTICE = "aside .mt-2 button"


def program_pid(session, window):
    return int(session.x("xprop", "-id", str(window), "_NET_WM_PID").split("=")[1])


def bus_name(session, window):
    return session.x("xprop", "-id", str(window), "_GTK_UNIQUE_BUS_NAME").partition("=")[2].strip()


def ended(pid):
    """Gone, or a zombie its parent (the driver) has not yet reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except FileNotFoundError:
        return True


def place(session, window):
    info = session.x("xdotool", "getwindowgeometry", str(window))
    x, y = info.split("Position: ")[1].split()[0].split(",")
    width, height = info.split("Geometry: ")[1].split()[0].split("x")
    return int(x), int(y), int(width), int(height)


def saved_main_window(session):
    with open(os.path.join(session.data_dir, ".window-state.json")) as f:
        return json.load(f)["main"]


def place_users_model(program):
    folder = os.path.join(os.path.dirname(program), "models", "eng1")
    os.makedirs(folder)
    for name in MODEL_FILES:
        with open(os.path.join(folder, name), "w") as f:
            f.write(f"user's {name}")


def model_in(program):
    folder = os.path.join(os.path.dirname(program), "models", "eng1")
    out = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            out[name] = f.read()
    return out


USERS_MODEL = {name: f"user's {name}" for name in MODEL_FILES}


def next_version(root, program, mark, runs_the_program=False, model=None):
    """The next version's folder: a program file that notes it ran and, when asked, starts a copy of
    the real program (without the driver's arguments, so that it opens as a user's start does), and
    optionally a model of its own."""
    folder = os.path.join(root, "next")
    os.makedirs(folder)
    script = os.path.join(folder, os.path.basename(program))
    with open(script, "w") as f:
        f.write(answers_version() + f'printf "%s\\n" "new version running" "$@" > "{mark}"\n')
        if runs_the_program:
            f.write(f'unset WEBKIT_INSPECTOR_SERVER\nexec "$(dirname "$0")/lumenscrivet-next" > "{mark}.out" 2>&1\n')
    os.chmod(script, 0o755)
    if runs_the_program:
        shutil.copy2(program, os.path.join(folder, "lumenscrivet-next"))
    if model:
        os.makedirs(os.path.join(folder, "models", "eng1"))
        for name, text in model.items():
            with open(os.path.join(folder, "models", "eng1", name), "w") as f:
                f.write(text)
    return folder


@pytest.mark.parametrize("number, delay", [(signal.SIGTERM, 0.1), (signal.SIGTERM, 0.25), (signal.SIGINT, 0.1),
                                           (signal.SIGHUP, 0.1)], ids=["TERM-0.1s", "TERM-0.25s", "INT-0.1s",
                                                                       "HUP-0.1s"])
def test_a_signal_ends_the_program_as_a_close_does(session, number, delay):
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session)
    _, body = editor_fields(driver)
    (main,) = session.visible_windows()
    pid = program_pid(session, main)
    body.send_keys(Keys.END, " and goodbye")
    time.sleep(delay)  # the moment after the last key at which the signal comes
    os.kill(pid, number)
    wait_for(lambda: ended(pid), timeout=30, what="the program to end")
    assert stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " and goodbye"
    saved = saved_main_window(session)
    assert (saved["width"], saved["height"]) == (1100, 720)


def test_restart_saves_the_edit_and_the_window_and_keeps_the_model(session):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    place_users_model(program)
    mark = os.path.join(session.root, "new-version-ran")
    server.offer("0.2.0", next_version(root, program, mark, runs_the_program=True))
    seed_scripts(session, [KEYNOTE])
    driver = open_main(session, env=server.program_env(), binary=program)
    (main,) = session.visible_windows()
    first = place(session, main)
    session.x("xdotool", "windowsize", str(main), "1250", "760")
    session.x("xdotool", "windowmove", str(main), "150", "90")
    before = wait_for(lambda: (lambda now: now[2:] == (1250, 760) and now[:2] != first[:2] and now)(place(session, main)),
                      what="the move and the resize")
    old_bus = bus_name(session, main)
    assert old_bus
    # The updater's first check comes half a minute after start.
    notice = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, NOTICE), timeout=90, what="the update notice")[0]
    _, body = editor_fields(driver)
    body.send_keys(Keys.END, " and goodbye")
    time.sleep(0.1)  # Restart pressed a moment after the last key
    try:
        notice.click()
    except WebDriverException:
        pass  # the program replaced itself before the driver heard back from the click
    wait_for(lambda: os.path.exists(mark) and open(mark).read(), timeout=30, what="the new version to run")
    new_pid = None
    try:
        # The X server may give the new window the old one's id, and exec keeps the process id: the
        # program's bus name tells them apart.
        new_main = wait_for(lambda: [w for w in session.visible_windows() if bus_name(session, w) != old_bus],
                            timeout=30, what="the new version's window")[0]
        new_pid = program_pid(session, new_main)
        assert stored_scripts(session)[KEYNOTE[0]]["body"] == KEYNOTE[2] + " and goodbye"
        saved = saved_main_window(session)
        assert (saved["width"], saved["height"]) == (1250, 760)
        wait_for(lambda: place(session, new_main) == before, timeout=10, what=f"the new window at {before}")
        assert model_in(program) == USERS_MODEL
    finally:
        if new_pid:
            os.kill(new_pid, signal.SIGTERM)
            wait_for(lambda: ended(new_pid), timeout=30, what="the new version to end")


@pytest.mark.parametrize("brings_model", [False, True], ids=["package-without-model", "package-with-model"])
def test_install_at_exit_keeps_the_users_model_unless_the_package_brings_one(session, brings_model):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    place_users_model(program)
    packaged = {"meta.json": "packaged meta", "vocab.json": "packaged vocab"}
    server.offer("0.2.0", next_version(root, program, os.path.join(session.root, "mark"),
                                       model=packaged if brings_model else None))
    session.env.update(server.program_env())
    process = session.launch(binary=program)
    (main,) = wait_for(session.visible_windows, what="the main window")
    # The updater's first check comes half a minute after start.
    wait_for(lambda: os.path.exists(session.log_file) and "update 0.2.0 downloaded" in open(session.log_file).read(),
             timeout=90, what="the download")
    session.x("wmctrl", "-i", "-c", hex(main))
    assert process.wait(30) == 0
    assert "update 0.2.0 installed on quit" in session.output(process)
    with open(program) as f:
        assert f.read().startswith("#!/bin/sh")
    assert model_in(program) == (packaged if brings_model else USERS_MODEL)
