#!/usr/bin/python3
"""Capture latency of the program's microphone code on each sound server: bursts written into a pipe
source in real time, against the moment each reaches the capture buffer (road_mic_latency).

  mic_latency.py BUILD_DIR [pulseaudio|pipewire ...]
"""
import os
import statistics
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "road"))
from sound_server import Reader, SoundServer  # noqa: E402


def measure(build, kind, bursts=20):
    server = SoundServer(kind)
    try:
        reader = Reader(server.add_microphone(48000, 2), 48000, channels=2)
        env = dict(os.environ, **server._base)
        probe = subprocess.Popen([os.path.join(build, "bench", "road", "road_mic_latency"), str(bursts * 0.5 + 3)],
                                 stdout=subprocess.PIPE, env=env, text=True)
        assert probe.stdout.readline().strip() == "ready"
        time.sleep(1.0)
        latencies = []
        for _ in range(bursts):
            written = reader.read(np.full(2400, 0.5, np.float32), [0])
            arrival = float(probe.stdout.readline())
            latencies.append((arrival - written[0]) * 1000.0)
            time.sleep(0.4)
        probe.wait(10)
        reader.close()
        return latencies
    finally:
        server.close()


def main():
    build = sys.argv[1]
    for kind in sys.argv[2:] or ["pulseaudio", "pipewire"]:
        lat = measure(build, kind)
        print(f"{kind}: written -> capture buffer: median {statistics.median(lat):.0f} ms, "
              f"worst {max(lat):.0f} ms, best {min(lat):.0f} ms over {len(lat)} bursts")


if __name__ == "__main__":
    main()
