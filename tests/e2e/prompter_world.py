"""What the overlay's end-to-end tests share: a copy of the program with a small speech model beside it,
a private sound server with a microphone, opening the overlay on a script, the prompter's line model
loaded into the page, the program's log, and X screenshots of the whole screen."""
import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

import numpy as np

from conftest import PROGRAM, SOURCE_DIR, stop, wait_for
from test_shell import invoke, switch_to_page

_models = None


def _model_folder():
    """The test models, written once per run; the "words" model recognises anything as words."""
    global _models
    if _models is None:
        out = tempfile.mkdtemp(prefix="lumen-e2e-models-")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "core", "make_models.py"), out],
                       check=True, capture_output=True, timeout=120)
        _models = os.path.join(out, "words")
    return _models


def program_with_model(root):
    """A copy of the program whose folder holds models/eng1, so preparing voice succeeds. The build's own
    program folder stays without a model, as other tests expect."""
    folder = os.path.join(root, "program")
    os.makedirs(os.path.join(folder, "models"))
    binary = os.path.join(folder, os.path.basename(PROGRAM))
    shutil.copy2(PROGRAM, binary)
    source = os.path.dirname(os.path.realpath(PROGRAM))
    for name in os.listdir(source):
        if name.startswith("lib") and ".so" in name:
            os.symlink(os.path.join(source, name), os.path.join(folder, name))
    shutil.copytree(_model_folder(), os.path.join(folder, "models", "eng1"))
    return binary


class Microphone:
    """A private PulseAudio server whose default source is a pipe nobody writes to: capture opens and
    stays open, and hears nothing."""

    def __init__(self, session):
        self.dir = os.path.join(session.root, "pulse")
        os.makedirs(os.path.join(self.dir, "home"))
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700)
        socket = os.path.join(self.dir, "native")
        script = os.path.join(self.dir, "test.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n")
            f.write(f"load-module module-pipe-source source_name=mic file={self.dir}/mic.fifo format=s16le "
                    "rate=16000 channels=1\n")
            f.write("set-default-source mic\n")
        env = dict(session.env, HOME=os.path.join(self.dir, "home"), XDG_RUNTIME_DIR=os.path.join(self.dir, "run"))
        self.log = open(os.path.join(self.dir, "pulseaudio.log"), "wb")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", f"--file={script}", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--realtime=no", "--high-priority=no", "--disable-shm=yes"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        session.processes.append(self.process)
        client = dict(env, PULSE_SERVER=f"unix:{socket}")
        wait_for(lambda: subprocess.run(["pactl", "info"], env=client, capture_output=True).returncode == 0,
                 timeout=20, what="the sound server")
        session.env["PULSE_SERVER"] = f"unix:{socket}"


def open_overlay(driver, body, appearance=None):
    """Stores a script (and an appearance), opens the overlay on it from the main window and waits until
    the prompter shows it. Leaves the driver on the overlay page; returns the script's id."""
    switch_to_page(driver, "/index.html")
    script = invoke(driver, "create_script")["ok"]
    assert "ok" in invoke(driver, "save_script", {"id": script["id"], "title": "Read me", "body": body})
    if appearance:
        current = invoke(driver, "appearance")["ok"]
        assert "ok" in invoke(driver, "save_appearance", {"appearance": dict(current, **appearance)})
    assert invoke(driver, "overlay_open", {"scriptId": script["id"]}) == {"ok": None}
    switch_to_page(driver, "/overlay.html")
    wait_for(lambda: driver.execute_script(
        "const t = document.querySelector('.prompter-text:not(p)'); return t && t.textContent === arguments[0]",
        body), what="the prompter to show the script")
    return script["id"]


COMMON_WORDS = ("the a of to and in is it you that he was for on are with as his they be at one have this from or "
                "had by word but what some we can out other were all there when up use your how said an each she "
                "which do their time if will way about many then them write would like so these her long make thing "
                "see him two has look more day could go come did number sound no most people my over know water than "
                "call first who may down side been now find").split()


def long_prose(size):
    """Prose of common words in sentences and paragraphs, `size` characters or a few more, the same each time.
    At 120 px in the overlay's first size a million characters stand about 25 million px tall."""
    rnd = random.Random(7)
    parts, length, count = [], 0, 0
    while length < size:
        count += 1
        piece = rnd.choice(COMMON_WORDS) + ("\n\n" if count % 400 == 0 else ". " if count % 13 == 0 else " ")
        parts.append(piece)
        length += len(piece)
    return "".join(parts)


def word_offsets(driver, start, count):
    """The offsets of `count` words of the shown script from the offset `start` on (on the overlay page)."""
    return driver.execute_script("""
const [from, count] = arguments;
const body = document.querySelector('.no-scrollbar .prompter-text').textContent;
const word = /\\S+/g, offsets = [];
word.lastIndex = from;
for (let m; offsets.length < count && (m = word.exec(body)); ) offsets.push(m.index);
return offsets;
""", start, count)


def set_appearance(driver, **changes):
    """Saves changed appearance fields and waits until the prompter has taken them."""
    current = invoke(driver, "appearance")["ok"]
    wanted = dict(current, **changes)
    assert invoke(driver, "save_appearance", {"appearance": wanted})["ok"] == wanted
    style = "scale(%d, %d)" % (-1 if wanted["mirror_horizontal"] else 1, -1 if wanted["mirror_vertical"] else 1)
    wait_for(lambda: driver.execute_script(
        "const t = document.querySelector('.prompter-text:not(p)');"
        "return t && t.style.fontSize === arguments[0] && t.parentElement.parentElement.style.transform === arguments[1]",
        f"{wanted['font_size']}px", style), what="the prompter to take the appearance")


def load_text_layout(driver):
    """Puts the prompter's line model, bundled from its source, into the page as window.LumenTextLayout."""
    esbuild = os.path.join(SOURCE_DIR, "frontend", "node_modules", ".bin", "esbuild")
    source = os.path.join(SOURCE_DIR, "frontend", "src", "shared", "prompter", "TextLayout.ts")
    code = subprocess.run([esbuild, source, "--bundle", "--format=iife", "--global-name=LumenTextLayout",
                           "--log-level=warning"], check=True, capture_output=True, text=True, timeout=60).stdout
    driver.execute_script(code + "\nwindow.LumenTextLayout = LumenTextLayout;")


def log_lines(session, contains):
    try:
        with open(session.log_file, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if contains in line]
    except FileNotFoundError:
        return []


def overlay_window(session):
    """The X window of the shown overlay (the one 640 by 220 at first, or the only other visible one)."""
    def find():
        for window in session.visible_windows():
            props = session.x("xprop", "-id", str(window), "_NET_WM_STATE")
            if "_NET_WM_STATE_SKIP_TASKBAR" in props:
                return window
        return None
    return wait_for(find, timeout=20, what="the overlay window")


def frame_geometry(session, window):
    """Position and size on the screen, as the window manager placed it."""
    out = session.x("xdotool", "getwindowgeometry", "--shell", str(window))
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Screenshot:
    """The whole screen as the compositor shows it (ImageMagick's import of the root window; xwd would
    give a translucent window's own pixels, unblended), saved as a PNG beside the test's log."""

    def __init__(self, session, path):
        size = session.x("xdpyinfo").split("dimensions:")[1].split()[0]
        width, height = (int(v) for v in size.split("x"))
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=session.env,
                             capture_output=True, check=True, timeout=60).stdout
        assert len(raw) == width * height * 3, (len(raw), width, height)
        self.rgb = np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3)
        self.width, self.height = width, height
        self.save(path)

    def pixel(self, x, y):
        return tuple(int(v) for v in self.rgb[y, x])

    def save(self, path):
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        rows = np.ascontiguousarray(self.rgb, dtype=np.uint8)
        image = b"".join(b"\0" + rows[y].tobytes() for y in range(self.height))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(image, 6)) + chunk(b"IEND", b""))


def artefact_dir():
    """Where pictures are kept: beside the CTest log of this build, or a temporary folder."""
    binary = os.environ.get("LUMEN_BINARY_DIR")
    base = os.path.join(binary, "Testing", "e2e-pictures") if binary else tempfile.mkdtemp(prefix="lumen-pictures-")
    os.makedirs(base, exist_ok=True)
    return base


def paint_desktop(session, rgb):
    """Paints the root window one colour as the compositor draws it: a root pixmap named by _XROOTPMAP_ID,
    which xcompmgr reads (it ignores a plain background colour such as xsetroot -solid sets)."""
    code = r'''
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreatePixmap.restype = ctypes.c_ulong
x.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
x.XCreateGC.restype = ctypes.c_void_p
x.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
pixmap = x.XCreatePixmap(d, root, 16, 16, 24)
gc = x.XCreateGC(d, pixmap, 0, None)
x.XSetForeground(d, gc, int(sys.argv[1], 16))
x.XFillRectangle(d, pixmap, gc, 0, 0, 16, 16)
value = ctypes.c_ulong(pixmap)
for name in (b"_XROOTPMAP_ID", b"ESETROOT_PMAP_ID"):
    x.XChangeProperty(d, root, x.XInternAtom(d, name, 0), 20, 32, 0, ctypes.byref(value), 1)  # XA_PIXMAP, replace
x.XSetWindowBackgroundPixmap(d, root, pixmap)
x.XClearWindow(d, root)
x.XSetCloseDownMode(d, 1)  # RetainPermanent: the pixmap outlives this client
x.XCloseDisplay(d)
'''
    subprocess.run(["/usr/bin/python3", "-c", code, "%02x%02x%02x" % rgb], env=session.env, check=True, timeout=20)
