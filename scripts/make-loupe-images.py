#!/usr/bin/env python3
"""Draws the canvas path's loupe pictures into resources/ (standard library only, same bytes every run):

- loupe.png: 119 x 119 RGBA, the loupe's rim (a light ring with a dark outer edge), transparent elsewhere;
- loupemask.png: 109 x 109, 8-bit greyscale without alpha, black where the magnified picture shows
  (the disc inside the rim) and white around it.

Both are symmetric top to bottom: the canvas draws them as the platform does, row 0 at the bottom.
Usage: scripts/make-loupe-images.py [output folder]   (default: resources/ of this tree)
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for smooth edges


def png(path, width, height, colour_type, rows):
    """Writes 8-bit rows (bytes each) as a PNG of the given colour type (0 grey, 6 RGBA)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


def coverage(size, x, y, inside):
    """The share of pixel (x, y)'s samples for which inside(dx, dy) holds, (dx, dy) from the centre."""
    centre = size / 2.0
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            dx = x + (sx + 0.5) / SAMPLES - centre
            dy = y + (sy + 0.5) / SAMPLES - centre
            hits += inside(dx, dy)
    return hits / (SAMPLES * SAMPLES)


def mask_rows(size=109, radius=50.0):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            glass = coverage(size, x, y, lambda dx, dy: math.hypot(dx, dy) <= radius)
            row.append(round(255 * (1.0 - glass)))
        rows.append(bytes(row))
    return rows


def loupe_rows(size=119, inner=54.0, outer=58.5, edge=57.0):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            rim = coverage(size, x, y, lambda dx, dy: inner <= math.hypot(dx, dy) <= outer)
            dark = coverage(size, x, y, lambda dx, dy: edge <= math.hypot(dx, dy) <= outer)
            alpha = rim
            # Light rim, darker outer edge; straight (not premultiplied) colour as PNG stores it.
            light = 0.0 if rim == 0 else (rim - dark) / rim
            grey = round(90 + 150 * light)
            row += bytes((grey, grey, grey, round(255 * alpha)))
        rows.append(bytes(row))
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    rows = mask_rows()
    assert rows == rows[::-1], "the mask must be symmetric top to bottom"
    png(os.path.join(folder, "loupemask.png"), 109, 109, 0, rows)
    rows = loupe_rows()
    assert rows == rows[::-1], "the loupe must be symmetric top to bottom"
    png(os.path.join(folder, "loupe.png"), 119, 119, 6, rows)


if __name__ == "__main__":
    main()
