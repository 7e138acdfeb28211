"""A private sound server with a microphone we write to, and a reader that speaks into it in real time.

SoundServer starts PulseAudio (or, with kind="pipewire", PipeWire with WirePlumber and its pulse server)
in a folder of its own, with its own HOME and XDG_RUNTIME_DIR; `env` holds what a client needs
(PULSE_SERVER, HOME, XDG_RUNTIME_DIR). add_microphone() loads module-pipe-source as the default source;
Reader writes samples into its FIFO paced by the clock, like a microphone would deliver them, and notes
when each word's first sample went in.
"""
import array
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time

import numpy as np

CHUNK_S = 0.005  # one write into the FIFO
# PipeWire's pipe source reads its FIFO only while something records, and then at its own pace: audio
# written before would wait in the pipe (up to 64 KiB, 170 ms at 48 kHz stereo) for as long as the
# recording lasts. A microphone keeps no such backlog: past this much queued, a chunk is not written.
MAX_QUEUED_S = 0.025


def _wait(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out waiting for {what}")
        time.sleep(0.05)


class SoundServer:
    def __init__(self, kind="pulseaudio", bus_env=None):
        self.kind = kind
        self.dir = tempfile.mkdtemp(prefix="lumen-sound-")
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.socket = os.path.join(self.dir, "native")
        self.env = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "PULSE_SERVER": f"unix:{self.socket}"}
        self.processes = []
        self.microphone = None  # (module index, fifo path)
        self._fifo_count = 0
        base = dict(os.environ, **self.env)
        if bus_env:
            base.update(bus_env)
        self._base = base
        if kind == "pulseaudio":
            self._start_pulseaudio()
        elif kind == "pipewire":
            self._start_pipewire()
        else:
            raise ValueError(kind)
        _wait(lambda: self.pactl("info", check=False).returncode == 0, 20, f"{kind} to answer")

    def _spawn(self, argv, name, env=None):
        log = open(os.path.join(self.dir, f"{name}.log"), "wb")
        process = subprocess.Popen(argv, env=env or self._base, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        process.log = log
        self.processes.append(process)
        return process

    def _start_pulseaudio(self):
        script = os.path.join(self.dir, "test.pa")
        with open(script, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n")
        self._spawn(["pulseaudio", "-n", f"--file={script}", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
                     "--log-target=stderr"], "pulseaudio")

    def _start_pipewire(self):
        # PipeWire needs a session bus; its pulse server listens on the socket we name.
        conf = os.path.join(self.dir, "pipewire")
        os.makedirs(os.path.join(conf, "pipewire-pulse.conf.d"))
        with open(os.path.join(conf, "pipewire-pulse.conf.d", "socket.conf"), "w") as f:
            f.write('pulse.properties = { server.address = [ "unix:%s" ] }\n' % self.socket)
        env = dict(self._base, XDG_CONFIG_HOME=self.dir)
        if "DBUS_SESSION_BUS_ADDRESS" not in env:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    f"--address=unix:path={self.env['XDG_RUNTIME_DIR']}/bus"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                   start_new_session=True)
            self.processes.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self._base = env
        self._spawn(["pipewire"], "pipewire", env)
        _wait(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")), 20, "pipewire")
        self._spawn(["wireplumber"], "wireplumber", env)
        self._spawn(["pipewire-pulse"], "pipewire-pulse", env)

    def pactl(self, *args, check=True):
        result = subprocess.run(["pactl", *args], env=self._base, capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            raise RuntimeError(f"pactl {' '.join(args)}: {result.stderr.strip()}")
        return result

    def add_microphone(self, rate=48000, channels=1):
        """A pipe source of float32 samples as the default source; returns its FIFO's path."""
        self._fifo_count += 1
        fifo = os.path.join(self.dir, f"mic{self._fifo_count}.fifo")
        index = self.pactl("load-module", "module-pipe-source", f"source_name=mic{self._fifo_count}",
                           f"file={fifo}", "format=float32le", f"rate={rate}", f"channels={channels}").stdout
        self.pactl("set-default-source", f"mic{self._fifo_count}")
        self.microphone = (int(index.strip()), fifo)
        _wait(lambda: os.path.exists(fifo), 10, "the pipe source's FIFO")
        return fifo

    def remove_microphone(self):
        if self.microphone:
            self.pactl("unload-module", str(self.microphone[0]))
            self.microphone = None

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait(10)
            log = getattr(process, "log", None)
            if log:
                log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Reader:
    """Writes float32 mono samples into a pipe source's FIFO in real time, on a thread of its own.

    read(samples, word_starts) queues a reading (word_starts: the sample index where each word's sound
    begins); `heard_at[i]` becomes the wall-clock time (time.time()) when word i's first sample was
    written. Between readings it writes silence, as a microphone in a quiet room would.
    """

    def __init__(self, fifo, rate, channels=1):
        self.rate = rate
        self.channels = channels
        # Non-blocking: while nobody records, a source may stop reading its FIFO, and the audio of that
        # time is lost as it would be in a room.
        self.fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        self.dropped = 0
        self.lock = threading.Lock()
        self.queue = []  # (samples, word_starts, record list)
        self.stopped = threading.Event()
        self.failed = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def read(self, samples, word_starts):
        record = [None] * len(word_starts)
        with self.lock:
            self.queue.append((np.asarray(samples, np.float32), list(word_starts), record))
        return record

    def busy(self):
        with self.lock:
            return bool(self.queue)

    def wait_done(self, timeout):
        _wait(lambda: not self.busy() or self.failed, timeout, "the reading to be written")

    def _run(self):
        chunk = int(round(CHUNK_S * self.rate))
        silence = np.zeros(chunk, np.float32)
        start = time.monotonic()
        written = 0
        current = None
        at = 0
        try:
            while not self.stopped.is_set():
                if current is None:
                    with self.lock:
                        current = self.queue[0] if self.queue else None
                    at = 0
                if current is None:
                    block = silence
                else:
                    samples, starts, record = current
                    block = samples[at:at + chunk]
                    now = time.time()
                    for i, s in enumerate(starts):
                        if record[i] is None and at <= s < at + chunk:
                            record[i] = now + (s - at) / self.rate
                    at += len(block)
                    if at >= len(samples):
                        with self.lock:
                            self.queue.pop(0)
                        current = None
                data = np.repeat(block, self.channels) if self.channels > 1 else block
                if self._queued_s() > MAX_QUEUED_S:
                    self.dropped += len(block)
                else:
                    try:
                        os.write(self.fd, data.tobytes())  # below PIPE_BUF: all or nothing
                    except BlockingIOError:
                        self.dropped += len(block)
                written += len(block)
                # Keep the written audio level with the clock.
                ahead = written / self.rate - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
        except OSError as error:  # the source went away
            self.failed = error

    def _queued_s(self):
        queued = array.array("i", [0])
        fcntl.ioctl(self.fd, termios.FIONREAD, queued)
        return queued[0] / (4 * self.channels * self.rate)

    def close(self):
        self.stopped.set()
        self.thread.join(5)
        try:
            os.close(self.fd)
        except OSError:
            pass
