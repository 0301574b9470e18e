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
import struct
import sys
import zlib

SIZE = 240
CENTRE = SIZE / 2.0


def rounded_square_distance(x, y, half, radius):
    """Signed distance from pixel centre (x, y) to a rounded square around the centre (negative inside)."""
    qx = abs(x - CENTRE) - (half - radius)
    qy = abs(y - CENTRE) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def over(top, bottom):
    """Straight-alpha "over" of two (r, g, b, a) colours with components in 0..1."""
    alpha = top[3] + bottom[3] * (1.0 - top[3])
    if alpha <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    colour = [(top[i] * top[3] + bottom[i] * bottom[3] * (1.0 - top[3])) / alpha for i in range(3)]
    return (colour[0], colour[1], colour[2], alpha)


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


def png(path, pixel):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            rows.extend(int(round(min(max(c, 0.0), 1.0) * 255)) for c in (r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    if len(sys.argv) > 1:
        root = sys.argv[1]
    png(os.path.join(root, "square_loupe.png"), loupe_pixel)
    png(os.path.join(root, "square_loupe_mask.png"), mask_pixel)


if __name__ == "__main__":
    main()
