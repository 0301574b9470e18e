#!/usr/bin/env python3
"""Draws the loupe's images into resources/ (python3 standard library only; the same bytes every run).

For the OpenGL ES 2 renderer:

square_loupe.png       the loupe's frame: a dark rounded-square ring with a light inner line and a soft
                       shadow outside; transparent inside, where the magnified picture shows.
square_loupe_mask.png  where the magnified picture shows: opaque white inside the ring, transparent
                       outside (the renderer reads its alpha).

Both are 240 x 240 pixels: the loupe is 120 x 120 points on a screen of two pixels a point.

For the canvas path (drawn as the platform draws images, row 0 at the bottom, so both are symmetric top
to bottom):
loupe.png              119 x 119 RGBA: the loupe's rim, a light ring with a dark outer edge, transparent
                       elsewhere.
loupemask.png          109 x 109, 8-bit greyscale without alpha: black where the magnified picture shows
                       (the disc inside the rim), white around it.

Usage: scripts/make-loupe-images.py [output folder]   (default: resources/ of this tree)
"""
import math
import os
import sys

from png_rgba import coverage, over, write_png, write_png_rows

SIZE = 240
CENTRE = SIZE / 2.0


def rounded_square_distance(x, y, half, radius):
    """Signed distance from pixel centre (x, y) to a rounded square around the centre (negative inside)."""
    qx = abs(x - CENTRE) - (half - radius)
    qy = abs(y - CENTRE) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def loupe_pixel(x, y):
    outer = rounded_square_distance(x, y, 114.0, 26.0)
    shadow = (0.0, 0.0, 0.0, 0.35 * min(max(1.0 - (outer + 0.5) / 6.0, 0.0), 1.0) if outer > -0.5 else 0.0)
    ring = (0.22, 0.23, 0.25, coverage(outer) - coverage(rounded_square_distance(x, y, 104.0, 18.0)))
    line = (0.92, 0.93, 0.95,
            coverage(rounded_square_distance(x, y, 104.0, 18.0)) - coverage(rounded_square_distance(x, y, 101.0, 15.0)))
    pixel = over(ring, shadow)
    pixel = over(line, pixel)
    return pixel


def mask_pixel(x, y):
    return (1.0, 1.0, 1.0, coverage(rounded_square_distance(x, y, 102.0, 16.0)))


SAMPLES = 4  # per axis, for smooth edges


def disc_coverage(size, x, y, inside):
    """The share of pixel (x, y)'s samples for which inside(dx, dy) holds, (dx, dy) from the centre."""
    centre = size / 2.0
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            dx = x + (sx + 0.5) / SAMPLES - centre
            dy = y + (sy + 0.5) / SAMPLES - centre
            hits += inside(dx, dy)
    return hits / (SAMPLES * SAMPLES)


def canvas_mask_rows(size=109, radius=50.0):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            glass = disc_coverage(size, x, y, lambda dx, dy: math.hypot(dx, dy) <= radius)
            row.append(round(255 * (1.0 - glass)))
        rows.append(bytes(row))
    return rows


def canvas_loupe_rows(size=119, inner=54.0, outer=58.5, edge=57.0):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            rim = disc_coverage(size, x, y, lambda dx, dy: inner <= math.hypot(dx, dy) <= outer)
            dark = disc_coverage(size, x, y, lambda dx, dy: edge <= math.hypot(dx, dy) <= outer)
            alpha = rim
            # Light rim, darker outer edge; straight (not premultiplied) colour as PNG stores it.
            light = 0.0 if rim == 0 else (rim - dark) / rim
            grey = round(90 + 150 * light)
            row += bytes((grey, grey, grey, round(255 * alpha)))
        rows.append(bytes(row))
    return rows


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    write_png(os.path.join(root, "square_loupe.png"), SIZE, SIZE, loupe_pixel)
    write_png(os.path.join(root, "square_loupe_mask.png"), SIZE, SIZE, mask_pixel)
    rows = canvas_mask_rows()
    assert rows == rows[::-1], "the canvas mask must be symmetric top to bottom"
    write_png_rows(os.path.join(root, "loupemask.png"), 109, 109, 0, rows)
    rows = canvas_loupe_rows()
    assert rows == rows[::-1], "the canvas loupe must be symmetric top to bottom"
    write_png_rows(os.path.join(root, "loupe.png"), 119, 119, 6, rows)


if __name__ == "__main__":
    main()
