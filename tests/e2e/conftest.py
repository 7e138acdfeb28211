"""Harness for driving the real program: one X server with a window manager and a compositor for
the whole run, and for each test a temporary home, XDG folders and a private session bus. Every
process a test starts is ended when the test ends, whatever happened."""
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

PROGRAM = os.environ.get("LUMEN_PROGRAM", "")
PROBE = os.environ.get("LUMEN_E2E_PROBE", "")
SOURCE_DIR = os.environ.get("LUMEN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TEST_TIME_LIMIT = 120


def wait_for(predicate, timeout=15.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def drag(session, start, by, taken_over):
    """Presses the left button at the screen point `start`, moves the pointer by `by` in ten steps and
    lets go. The page asks the shell to move or resize its window when the press reaches it, and a busy
    composited view can hold the press back for a second or more: until `taken_over()` says the window
    follows, the pointer is nudged by a pixel, and the steps begin after that."""
    sx, sy = start
    session.x("xdotool", "mousemove", str(sx), str(sy))
    session.x("xdotool", "mousedown", "1")
    nudge = [0]

    def nudged():
        nudge[0] ^= 1
        session.x("xdotool", "mousemove", str(sx + nudge[0]), str(sy))
        return taken_over()

    try:
        wait_for(nudged, timeout=30, what="the window to follow the pointer")
        for step in range(1, 11):
            session.x("xdotool", "mousemove", str(sx + by[0] * step // 10), str(sy + by[1] * step // 10))
            time.sleep(0.05)  # a hand's pace
    finally:
        session.x("xdotool", "mouseup", "1")


def stop(process, grace=5.0):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


def read_line(fd, timeout):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("timed out reading a child's announcement")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError("child ended before announcing itself")
        data += chunk
    return data.decode().strip()


@pytest.fixture(scope="session")
def display():
    for tool in ("Xvfb", "openbox", "xcompmgr", "xprop", "xwininfo", "xdotool", "wmctrl", "dbus-daemon",
                 "WebKitWebDriver"):
        if not shutil.which(tool):
            pytest.fail(f"{tool} is missing: run scripts/setup")
    if not (PROGRAM and os.access(PROGRAM, os.X_OK)):
        pytest.fail("LUMEN_PROGRAM does not name the built program")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten",
                             "tcp", "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    helpers = [xvfb]
    try:
        number = read_line(read_end, 20)
        os.close(read_end)
        env = dict(os.environ, DISPLAY=f":{number}")
        home = tempfile.mkdtemp(prefix="lumen-e2e-wm-")
        env["HOME"] = home
        helpers.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        wait_for(lambda: subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0,
                 what="the window manager")
        helpers.append(subprocess.Popen(["xcompmgr"], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        yield f":{number}"
    finally:
        for helper in reversed(helpers):
            stop(helper)


class Session:
    """One test's world: folders, bus, processes, and helpers to look at X windows."""

    def __init__(self, display, root):
        self.root = root
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_STATE_HOME": os.path.join(home, "state"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        self.processes = []
        self.driver = None
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                f"--address=unix:path={runtime}/bus"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=self.env)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout.fileno(), 10)

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "app.lumenscrivet.desktop")

    @property
    def log_file(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "app.lumenscrivet.desktop", "logs", "Lumenscrivet.log")

    def launch(self, *args, binary=None, env=None, cwd=None, preexec_fn=None):
        out = open(os.path.join(self.root, f"program-{len(self.processes)}.out"), "w+b")
        process = subprocess.Popen([binary or PROGRAM, *args], env=env or self.env, stdout=out,
                                   stderr=subprocess.STDOUT, cwd=cwd, preexec_fn=preexec_fn)
        process.output_file = out
        self.processes.append(process)
        return process

    @staticmethod
    def output(process):
        process.output_file.flush()
        process.output_file.seek(0)
        return process.output_file.read().decode(errors="replace")

    def drive(self, binary=None, cwd=None):
        """A Selenium session on the program started with --automation by WebKitWebDriver (working in
        `cwd`, which the program inherits)."""
        from selenium import webdriver
        from selenium.webdriver.remote.remote_connection import RemoteConnection

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.driver_process = self.launch(f"--port={port}", "--host=local", binary="/usr/bin/WebKitWebDriver",
                                          cwd=cwd)
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, what="WebKitWebDriver")
        options = webdriver.WebKitGTKOptions()
        options.binary_location = binary or PROGRAM
        options.add_argument("--automation")
        options.set_capability("browserName", "lumenscrivet")
        RemoteConnection.set_timeout(30)
        self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        self.driver.set_script_timeout(20)
        return self.driver

    def x(self, *command):
        result = subprocess.run(list(command), env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout

    def visible_windows(self):
        ids = self.x("xdotool", "search", "--onlyvisible", "--name", "^Lumenscrivet$").split()
        return [int(i) for i in ids]

    def geometry(self, window):
        info = self.x("xwininfo", "-id", str(window))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        return width, height

    def close(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
        for process in reversed(self.processes):
            stop(process)
            out = getattr(process, "output_file", None)
            if out:
                out.close()


@pytest.fixture
def session(display, request):
    root = tempfile.mkdtemp(prefix="lumen-e2e-")

    def expired(signum, frame):
        raise TimeoutError(f"{request.node.name} took longer than {TEST_TIME_LIMIT} s")

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(TEST_TIME_LIMIT)
    s = Session(display, root)
    try:
        yield s
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
        s.close()
        shutil.rmtree(root, ignore_errors=True)
