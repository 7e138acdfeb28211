#!/usr/bin/python3
"""A second, independent pacer in numpy float32, and a random trace of its operations.

Writes one line per operation: the operation with its exact inputs, then, after " | ", what it
returned (ticks only) and the whole pacer record afterwards, every value as the hex of its bits, so the
C++ pacer can be replayed against it bit for bit:

    C <line f32> <position f32> <speed f32> | <state>      create
    R <position f32> | <state>                             reset
    A <at f32> <now f64> | <state>                         reader sample
    T <now f64> | <result f32> <state>                     tick
    state: <reader_ms f64 or -> <reader_y f32 or -> <tick_ms f64 or ->
           <line_px> <scroll_y> <velocity> <speed> <ahead 0/1>          (on one line)

Run: pacer_reference.py <output file> [operations] [seed]
"""

import ctypes
import math
import random
import struct
import sys

import numpy as np

F = np.float32

# The single-precision exponential of the C library, which the program's pacer calls too. numpy's own
# float32 exp uses a different (vectorised) approximation, so it would not be the same function.
_libm = ctypes.CDLL("libm.so.6")
_libm.expf.restype = ctypes.c_float
_libm.expf.argtypes = [ctypes.c_float]


def expf(x):
    return F(_libm.expf(float(x)))


def min_num(a, b):
    """IEEE minNum: a NaN operand gives the other; on a tie the first."""
    if math.isnan(a):
        return b
    if math.isnan(b):
        return a
    return b if b < a else a


def max_num(a, b):
    if math.isnan(a):
        return b
    if math.isnan(b):
        return a
    return b if b > a else a


def clamp(x, lo, hi):
    if x < lo:
        return lo
    if x > hi:
        return hi
    return x


def seconds(from_ms, to_ms):
    """Elapsed time in double, divided by 1000, rounded once to single precision."""
    return F((to_ms - from_ms) / 1000.0)


C08, C06, C05, C045, C01 = F(0.8), F(0.6), F(0.5), F(0.45), F(0.1)
C205, C12, C3, C2, C035, C03, C02, C4 = F(2.05), F(1.2), F(3), F(2), F(0.35), F(0.3), F(0.2), F(4.0)
ZERO, ONE = F(0), F(1)


class Pacer:
    def __init__(self, line_height, position, reading_speed):
        self.reader_ms = None
        self.reader_y = None
        self.tick_ms = None
        self.line_px = max_num(line_height, ONE)
        self.scroll_y = position
        self.velocity = ZERO
        self.speed = max_num(reading_speed, ZERO)
        self.ahead = False

    def reset(self, position):
        self.reader_ms = None
        self.tick_ms = None
        self.scroll_y = position
        self.velocity = ZERO
        self.ahead = False

    def reader_at(self, at, now):
        if self.reader_ms is None:
            self.reader_ms, self.reader_y = now, at
        elif at > self.reader_y:
            dt = seconds(self.reader_ms, now)
            if C02 <= dt <= C4:
                inst = (at - self.reader_y) / dt
                if self.speed == 0:
                    self.speed = inst
                else:
                    self.speed = (inst - self.speed) * C03 + self.speed
            if not dt < C02:
                self.reader_ms = now
            self.reader_y = at
        elif at == self.reader_y:
            pass
        else:
            self.reader_ms, self.reader_y = now, at

    def tick(self, now):
        if self.tick_ms is None:
            dt = ZERO
        else:
            dt = F(clamp((now - self.tick_ms) / 1000.0, 0.0, 0.1))
        self.tick_ms = now
        if self.reader_ms is None:
            return self.scroll_y
        since = seconds(self.reader_ms, now)
        fade = ONE - clamp((since - C08) * C2, ZERO, ONE)
        lead = (clamp(since, ZERO, C06) + C05) * self.speed * fade
        target = min_num(lead, C045 * self.line_px) + self.reader_y
        limit = C01 * self.line_px + target
        diff = target - self.scroll_y
        if self.ahead:
            self.ahead = bool(diff < 0)
        else:
            self.ahead = bool(diff < -C205 * self.line_px)
        v = self.speed * fade + diff * C12
        if not self.ahead:
            hi = max_num(max_num(C3 * self.speed, C2 * self.line_px), C12 * diff)
            v = min_num(clamp(v, ZERO, hi), max_num(limit - self.scroll_y, ZERO) / C035)
        alpha = ONE - expf(dt / -C035) if dt > 0 else ZERO
        self.velocity = (v - self.velocity) * alpha + self.velocity
        y = dt * self.velocity + self.scroll_y
        if self.velocity > 0 and y > limit:
            self.velocity = ZERO
            y = max_num(self.scroll_y, limit)
        self.scroll_y = y
        return y


def f32_hex(x):
    return struct.pack(">f", x).hex()


def f64_hex(x):
    return struct.pack(">d", x).hex()


def state_text(p):
    sample = p.reader_ms is not None
    return " ".join([
        f64_hex(p.reader_ms) if sample else "-",
        f32_hex(p.reader_y) if sample else "-",
        f64_hex(p.tick_ms) if p.tick_ms is not None else "-",
        f32_hex(p.line_px), f32_hex(p.scroll_y), f32_hex(p.velocity), f32_hex(p.speed),
        "1" if p.ahead else "0",
    ])


ODD = [math.nan, math.inf, -math.inf, 1e39, -0.0]


def odd_or(rng, value):
    """Now and then a value that is not finite, out of range or a negative zero."""
    return rng.choice(ODD) if rng.random() < 0.002 else value


def trace(count, seed):
    rng = random.Random(seed)
    lines = []

    def create():
        line = F(odd_or(rng, rng.choice([rng.uniform(10, 90), rng.uniform(-5, 1.5)])))
        position = F(odd_or(rng, rng.uniform(-100, 4000)))
        speed = F(odd_or(rng, rng.choice([rng.uniform(0, 400), 0.0, rng.uniform(-50, 0), rng.uniform(400, 5000)])))
        lines.append(f"C {f32_hex(line)} {f32_hex(position)} {f32_hex(speed)}")
        return Pacer(line, position, speed)

    pacer = create()
    lines[-1] += " | " + state_text(pacer)
    now = rng.uniform(0, 1e6)
    reader = float(pacer.scroll_y) if math.isfinite(pacer.scroll_y) else 0.0
    last_sample = now
    for _ in range(count):
        roll = rng.random()
        if roll < 0.002:
            pacer = create()
            lines[-1] += " | " + state_text(pacer)
            continue
        if roll < 0.008:
            position = F(odd_or(rng, reader + rng.uniform(-200, 200)))
            pacer.reset(position)
            lines.append(f"R {f32_hex(position)} | {state_text(pacer)}")
            continue
        if roll < 0.08:
            # A reader sample: mostly forward at a reading pace, sometimes the same, back, or far on;
            # gaps around the measured range's ends included.
            kind = rng.random()
            gap = rng.choice([rng.uniform(50, 700), 200.0, 4000.0, 199.999996, 4000.0002, 4000.5, 199.9,
                              rng.uniform(700, 6000)])
            at_time = last_sample + gap if rng.random() < 0.5 else now
            if kind < 0.75:
                reader += rng.uniform(0, 60)
            elif kind < 0.85:
                pass
            elif kind < 0.95:
                reader -= rng.uniform(0, 300)
            else:
                reader += rng.uniform(100, 2000)
            at = F(odd_or(rng, reader))
            at_time = odd_or(rng, at_time)
            pacer.reader_at(at, at_time)
            if math.isfinite(at_time):
                last_sample = at_time
                now = max(now, at_time)
            lines.append(f"A {f32_hex(at)} {f64_hex(at_time)} | {state_text(pacer)}")
            continue
        # A frame: mostly a display frame later; now and then a long pause, a step back or the same time.
        step = rng.random()
        if step < 0.9:
            now += rng.uniform(14, 20)
        elif step < 0.95:
            now += rng.uniform(100, 3000)
        elif step < 0.98:
            now -= rng.uniform(0, 50)
        tick_time = odd_or(rng, now)
        result = pacer.tick(tick_time)
        lines.append(f"T {f64_hex(tick_time)} | {f32_hex(result)} {state_text(pacer)}")
    return lines


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20261219
    with np.errstate(all="ignore"):
        lines = trace(count, seed)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
