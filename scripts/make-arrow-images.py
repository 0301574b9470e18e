#!/usr/bin/env python3
"""Draws the arrow pad's five images into resources/ (python3 standard library only).

arrows.png             the pad at rest: four keys side by side, left, up, down, right, each a dark
                       rounded key with a light arrow.
arrows1.png..arrows4.png
                       the same with the left, up, down or right key held: that key lit blue.

Each is 160 x 40 pixels (the pad's size in points; the images have no high-resolution variant). The
pad's zones are a quarter of its width each, so the keys line up with the zones that press them.
"""
import math
import os
import sys

from png_rgba import coverage, over, write_png

WIDTH = 160
HEIGHT = 40
KEY = WIDTH // 4

# Arrow tips as unit vectors: left, up, down, right (y down).
DIRECTIONS = [(-1.0, 0.0), (0.0, -1.0), (0.0, 1.0), (1.0, 0.0)]


def rounded_rect_distance(x, y, cx, cy, half_w, half_h, radius):
    """Signed distance from (x, y) to a rounded rectangle about (cx, cy) (negative inside)."""
    qx = abs(x - cx) - (half_w - radius)
    qy = abs(y - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def triangle_distance(x, y, cx, cy, direction, size):
    """Signed distance (approximate, negative inside) to an arrow head pointing along `direction`."""
    dx, dy = direction
    # Coordinates along the arrow (u) and across it (v).
    u = (x - cx) * dx + (y - cy) * dy
    v = -(x - cx) * dy + (y - cy) * dx
    tip = size
    base = -size * 0.6
    half = size * 0.9
    # Inside when base <= u <= tip and |v| <= half * (tip - u) / (tip - base).
    slope = half / (tip - base)
    edge = (abs(v) - slope * (tip - u)) / math.hypot(1.0, slope)
    return max(base - u, edge)


def pad_pixel(held):
    def pixel(x, y):
        zone = min(int(x // KEY), 3)
        cx = zone * KEY + KEY / 2.0
        cy = HEIGHT / 2.0
        key_colour = (0.25, 0.45, 0.85) if zone + 1 == held else (0.18, 0.19, 0.22)
        key = key_colour + (coverage(rounded_rect_distance(x, y, cx, cy, KEY / 2.0 - 1.5, HEIGHT / 2.0 - 1.5, 6.0)),)
        arrow = (0.95, 0.95, 0.97, coverage(triangle_distance(x, y, cx, cy, DIRECTIONS[zone], 9.0)))
        return over(arrow, key)
    return pixel


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    write_png(os.path.join(root, "arrows.png"), WIDTH, HEIGHT, pad_pixel(0))
    for held in range(1, 5):
        write_png(os.path.join(root, "arrows%d.png" % held), WIDTH, HEIGHT, pad_pixel(held))


if __name__ == "__main__":
    main()
