"""Start-up as a user meets it: a state file that is not a file never stops a start, and a start that
cannot make its folders says which path is wrong and how."""
import os
import subprocess

import pytest

from conftest import wait_for

DEFAULT_SIZE = (1100, 720)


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


def scripts_is_a_file(session):
    os.makedirs(session.data_dir)
    scripts = os.path.join(session.data_dir, "scripts")
    with open(scripts, "w") as f:
        f.write("not a folder")
    return f"the folder {scripts} cannot be made: {scripts} is a file, not a folder"


def recordings_is_a_file(session):
    os.makedirs(session.data_dir)
    recordings = os.path.join(session.data_dir, "recordings")
    with open(recordings, "w") as f:
        f.write("not a folder")
    return f"the folder {recordings} cannot be made: {recordings} is a file, not a folder"


def data_is_immutable(session):
    os.makedirs(session.data_dir)
    subprocess.run(["chattr", "+i", session.data_dir], check=True)
    recordings = os.path.join(session.data_dir, "recordings")
    return f"the folder {recordings} cannot be made in {session.data_dir}: Operation not permitted"


@pytest.mark.parametrize("damage", [data_is_a_file, scripts_is_a_file, recordings_is_a_file, data_is_immutable],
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
