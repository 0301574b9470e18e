#!/usr/bin/env python3
"""Draws the square loupe's two images into resources/ (python3 standard library only).

square_loupe.png       the loupe's frame: a dark rounded-square ring with a light inner line and a soft
                       shadow outside; transparent inside, where the magnified picture shows.
square_loupe_mask.png  where the magnified picture shows: opaque white inside the ring, transparent
                       outside (the renderer reads its alpha).

Both are 240 x 240 pixels: the loupe is 120 x 120 points on a screen of two pixels a point.
"""
import math
import os
import sys

from png_rgba import coverage, over, write_png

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


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    write_png(os.path.join(root, "square_loupe.png"), SIZE, SIZE, loupe_pixel)
    write_png(os.path.join(root, "square_loupe_mask.png"), SIZE, SIZE, mask_pixel)


if __name__ == "__main__":
    main()
