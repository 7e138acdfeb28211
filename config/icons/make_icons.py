#!/usr/bin/env python3
"""Draws the program icon (a clay rounded square with three text lines and a reading mark) and
writes icons/32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns. Run it after changing
the drawing; the outputs are committed beside it."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CLAY = (0xB8, 0x5C, 0x38)
PAPER = (0xFA, 0xF7, 0xF2)


def coverage_rounded_rect(x, y, size, radius):
    # Distance-based anti-aliasing of a rounded square filling the canvas with a small margin.
    m = size * 0.06
    lo, hi = m, size - m
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - radius
    if x < lo or x > hi or y < lo or y > hi:
        d = max(d, 0.5)
    return max(0.0, min(1.0, 0.5 - d))


def pixel(x, y, size):
    a = coverage_rounded_rect(x + 0.5, y + 0.5, size, size * 0.2)
    if a == 0.0:
        return (0, 0, 0, 0)
    u, v = (x + 0.5) / size, (y + 0.5) / size
    colour = CLAY
    for top, right in ((0.30, 0.78), (0.46, 0.70), (0.62, 0.74)):
        if 0.24 <= u <= right and top <= v <= top + 0.07:
            colour = PAPER
    if 0.16 <= u <= 0.20 and 0.44 <= v <= 0.55:
        colour = PAPER
    return (*colour, int(round(a * 255)))


def png(size):
    rows = b"".join(b"\x00" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    sizes = {s: png(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": sizes[32],
        "128x128.png": sizes[128],
        "128x128@2x.png": sizes[256],
        "icon.ico": ico([(s, sizes[s]) for s in (16, 24, 32, 48, 64, 256)]),
        "icon.icns": icns([(b"ic07", sizes[128]), (b"ic08", sizes[256])]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
