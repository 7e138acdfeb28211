"""The update at the program's end, as a user meets it: an install that has begun is finished
whatever signal comes, and a cut-short one leaves nothing for good; a release whose program cannot
start here is not installed, and the main window says so; the version Restart starts inherits
nothing of the old one; a signal the program was started with ignored stays ignored."""
import os
import signal

import pytest
from selenium.webdriver.common.by import By

from conftest import wait_for
from main_window_page import open_main
from pointer_world import client_origin
from main_window_release import ReleaseServer, answers_version, program_folder
from test_exit_paths import NOTICE, UPDATE_PROBE, bus_name, ended, program_pid

def beside(program):
    """What an install made beside the program folder: `.program.update-XXXXXX`, `.program.old-XXXXXX`."""
    folder = os.path.dirname(program)
    stem = "." + os.path.basename(folder) + "."
    return sorted(n for n in os.listdir(os.path.dirname(folder)) if n.startswith(stem))


def held_answer(gate):
    """The start of a next version's program file that answers --version only once the test opens
    `gate`: the install, which asks before it gives up the old version, is held in the middle."""
    return (f'#!/bin/sh\nif [ "$1" = --version ]; then : > "{gate}.asked"\n'
            f'  while [ ! -e "{gate}" ]; do sleep 0.05; done; echo "Lumenscrivet 0.2.0"; exit 0\nfi\n')


def when_the_install_asks(gate, program):
    wait_for(lambda: os.path.exists(gate + ".asked"), timeout=120, what="the install to run the new program")
    assert beside(program)


def open_gate(gate):
    with open(gate, "w"):
        pass


def log_text(session):
    if not os.path.exists(session.log_file):
        return ""
    with open(session.log_file, encoding="utf-8", errors="replace") as f:
        return f.read()


def wait_for_log(session, line, timeout=90):
    return wait_for(lambda: line in log_text(session), timeout=timeout, what=repr(line))


def next_version(root, program, body, gate=None):
    """The next version's folder: its program file is a shell script that answers --version (once
    `gate` is opened, when given) and otherwise runs `body`."""
    folder = os.path.join(root, "next")
    os.makedirs(folder)
    script = os.path.join(folder, os.path.basename(program))
    with open(script, "w") as f:
        f.write((held_answer(gate) if gate else answers_version()) + body)
    os.chmod(script, 0o755)
    return folder


def is_the_old_program(program):
    with open(program, "rb") as f:
        return f.read(4) == b"\x7fELF"


def start_with_update(session, server, program, driven):
    if driven:
        driver = open_main(session, env=server.program_env(), binary=program)
        (main,) = session.visible_windows()
        return driver, program_pid(session, main), None
    session.env.update(server.program_env())
    process = session.launch(binary=program)
    wait_for(session.visible_windows, what="the main window")
    return None, process.pid, process


def press_restart(session, driver):
    """A press of Restart through the X server, as the user makes it (the driver would wait for an
    answer from a program that is ending, and may be held in its install)."""
    notice = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, NOTICE), timeout=90, what="the update notice")[0]
    x, y = driver.execute_script(
        "const box = arguments[0].getBoundingClientRect(); return [box.left + box.width / 2, box.top + box.height / 2];",
        notice)
    (main,) = session.visible_windows()
    left, top = client_origin(session, main)
    session.x("xdotool", "mousemove", str(round(left + x)), str(round(top + y)), "click", "1")


@pytest.fixture
def gate(session):
    """A gate for the next version's answer; opened at the end in any case, so that a program held
    in its install finishes and ends."""
    path = os.path.join(session.root, "gate")
    yield path
    open_gate(path)
    # A program held in its install finishes it now; the next test starts without its window.
    try:
        wait_for(lambda: not session.visible_windows(), timeout=30, what="the windows to go")
    except AssertionError:
        pass


@pytest.mark.parametrize("ending, second_signal_at", [("close", "install"), ("restart", "at once"),
                                                      ("restart", "install")],
                         ids=["TERM-then-TERM-in-the-install", "Restart-then-TERM-at-once",
                              "Restart-then-TERM-in-the-install"])
def test_an_install_that_has_begun_is_finished(session, gate, ending, second_signal_at):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    mark = os.path.join(session.root, "new-version-ran")
    server.offer("0.2.0", next_version(root, program, f'echo ran > "{mark}"\n', gate=gate))
    driver, pid, process = start_with_update(session, server, program, driven=ending == "restart")
    # The updater's first check comes half a minute after start.
    if ending == "close":
        wait_for_log(session, "update 0.2.0 downloaded")
        os.kill(pid, signal.SIGTERM)
    else:
        press_restart(session, driver)
        wait_for_log(session, "update 0.2.0 verified; the program ends to install it")
    if second_signal_at == "install":
        when_the_install_asks(gate, program)
    os.kill(pid, signal.SIGTERM)
    when_the_install_asks(gate, program)
    open_gate(gate)
    wait_for(lambda: ended(pid), timeout=60, what="the program to end")
    if process:
        assert process.wait(10) == 0
    log = log_text(session)
    assert not beside(program), log
    assert not is_the_old_program(program)
    if ending == "close":
        assert "update 0.2.0 installed on quit" in log
    else:
        assert "update 0.2.0 installed; nothing is started again: the program was asked to end" in log
        assert not os.path.exists(mark)


def test_what_a_killed_install_left_is_removed_at_the_next_start(session, gate):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    server.offer("0.2.0", next_version(root, program, "exit 0\n", gate=gate))
    _, pid, process = start_with_update(session, server, program, driven=False)
    wait_for_log(session, "update 0.2.0 downloaded")
    os.kill(pid, signal.SIGTERM)
    when_the_install_asks(gate, program)
    os.kill(pid, signal.SIGKILL)
    process.wait(30)
    open_gate(gate)
    left = beside(program)
    assert left and is_the_old_program(program)
    server.withdraw()
    again = session.launch(binary=program)
    wait_for(lambda: not beside(program), timeout=30, what=f"{left} to be removed")
    assert "left by an install that was cut short" in log_text(session)
    os.kill(again.pid, signal.SIGTERM)
    assert again.wait(30) == 0


@pytest.mark.parametrize("program_file, ending, reason", [
    ("plain text marked executable\n", "restart", "the new program cannot start: Exec format error"),
    ("#!/bin/sh\nexit 1\n", "close", "the new program ended with exit status 1"),
], ids=["text-then-Restart", "exits-1-then-close"])
def test_a_release_that_cannot_start_here_is_not_installed(session, program_file, ending, reason):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    folder = next_version(root, program, "")
    with open(os.path.join(folder, os.path.basename(program)), "w") as f:
        f.write(program_file)
    server.offer("0.2.0", folder)
    record = os.path.join(session.data_dir, ".update-failed.json")
    if ending == "restart":
        driver, pid, _ = start_with_update(session, server, program, driven=True)
        old_bus = bus_name(session, session.visible_windows()[0])
        press_restart(session, driver)
        # The old version starts again, in the same process, and reads what happened.
        wait_for(lambda: [w for w in session.visible_windows() if bus_name(session, w) not in ("", old_bus)],
                 timeout=60, what="the old version's new window")
        log = log_text(session)
        assert f"update install: 0.2.0 is not installed: {reason}" in log
        assert "update 0.2.0 not installed, starting the running version again" in log
        assert not os.path.exists(record)
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: ended(pid), timeout=30, what="the program to end")
    else:
        _, pid, process = start_with_update(session, server, program, driven=False)
        wait_for_log(session, "update 0.2.0 downloaded")
        (main,) = session.visible_windows()
        session.x("wmctrl", "-i", "-c", hex(main))
        assert process.wait(30) == 0
        assert f"update install on quit: 0.2.0 is not installed: {reason}" in log_text(session)
        assert os.path.exists(record)
    assert is_the_old_program(program) and not beside(program)
    if ending == "close":
        # The next start says so at once, though nothing is offered any more.
        server.withdraw()
        driver = open_main(session, binary=program)
        notice = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "aside .mt-2"), timeout=20,
                          what="the notice of the update that was not installed")[0]
        assert notice.find_element(By.CSS_SELECTOR, "button").text == "Version 0.2.0 is ready · Restart"
        assert notice.find_element(By.CSS_SELECTOR, "p").text == "Couldn't install the update."
        notice.find_element(By.CSS_SELECTOR, "button").click()
        wait_for(lambda: notice.find_element(By.CSS_SELECTOR, "p").text == "No update is waiting.",
                 what="a second Restart's answer")


# Run as the next version: notes, before it does anything else, what it inherited. The shell itself
# runs only builtins; a subshell looks at it from outside ($$ is still the shell's own number).
INHERITED = r'''(ls -l /proc/$$/fd; grep -E '^Sig(Ign|Blk)' /proc/$$/status; echo "cwd $(readlink /proc/$$/cwd)") > "{mark}.tmp"
children=""
for f in /proc/[0-9]*/stat; do
  read -r line < "$f" 2>/dev/null || continue
  rest=${{line##*) }}; set -- $rest
  [ "$2" = "$$" ] && children="$children ${{line%% *}}:$1"
done
echo "children:$children" >> "{mark}.tmp"
mv "{mark}.tmp" "{mark}"
'''


def test_restart_starts_the_next_version_as_clean_as_a_fresh_start(session):
    root = os.path.join(session.root, "release")
    server = ReleaseServer(root, session)
    program = program_folder(os.path.join(session.root, "install"), UPDATE_PROBE)
    mark = os.path.join(session.root, "inherited")
    server.offer("0.2.0", next_version(root, program, INHERITED.format(mark=mark)))
    folder = os.path.dirname(program)
    # Started by a relative path from inside the program folder, which the install replaces.
    driver = open_main(session, env=server.program_env(), binary="./" + os.path.basename(program), cwd=folder)
    (main,) = session.visible_windows()
    pid = program_pid(session, main)
    press_restart(session, driver)
    wait_for(lambda: os.path.exists(mark), timeout=60, what="the next version to run")
    with open(mark) as f:
        lines = f.read().splitlines()
    script = os.path.realpath(program)
    # Beyond standard input, output and error, only the script the shell reads.
    descriptors = {int(line.split(" -> ")[0].split()[-1]): line.split(" -> ")[1] for line in lines if " -> " in line}
    assert {fd: target for fd, target in descriptors.items() if fd > 2 and target != script} == {}, "\n".join(lines)
    assert "SigIgn:\t0000000000000000" in lines and "SigBlk:\t0000000000000000" in lines, lines
    assert "children:" in lines, lines
    assert f"cwd {os.path.realpath(folder)}" in lines, lines
    wait_for(lambda: ended(pid), timeout=30, what="the next version to end")


@pytest.mark.parametrize("number", [signal.SIGHUP, signal.SIGINT], ids=["nohup-HUP", "background-job-INT"])
def test_a_signal_ignored_at_start_stays_ignored(session, number):
    process = session.launch(preexec_fn=lambda: signal.signal(number, signal.SIG_IGN))
    wait_for(session.visible_windows, what="the main window")
    os.kill(process.pid, number)
    # A second launch hands over to the running copy: its loop has turned since the signal came.
    assert session.launch().wait(30) == 0
    # Caught, the signal would have ended it as a close does, within the page's two seconds.
    with pytest.raises(AssertionError):
        wait_for(lambda: process.poll() is not None, timeout=10, what="the program to end")
    assert session.visible_windows()
    # Those not set aside still end it as a close does.
    os.kill(process.pid, signal.SIGTERM)
    assert process.wait(30) == 0
