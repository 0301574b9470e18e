#!/usr/bin/env python3
"""Draws the application's icon (python3 standard library only; the same bytes every run).

desktop/farview.svg          the scalable icon (256 x 256 units)
resources/farview-256.png    the same drawing at 256 x 256 pixels, RGBA: in the bundle, for the window's
                             icon, and installed as the desktop's 256-pixel icon too

One list of shapes makes both, so the two always show the same picture: a blue rounded square, on it a
screen whose picture is a landscape under a sun (the remote page), and above the screen the waves of the
stream that brings it.

Usage: scripts/make-icon.py [output folder]   (default: desktop/ and resources/ of this tree; a folder
                                              given takes both files)
"""
import math
import os
import sys

from png_rgba import coverage, over, write_png

SIZE = 256
TOP_BLUE = (0x2A, 0x7B, 0xD1)
BOTTOM_BLUE = (0x15, 0x3A, 0x70)
SCREEN = (0xF4, 0xF7, 0xFB)
SKY = (0xBF, 0xE3, 0xFF)
SUN = (0xFF, 0xB5, 0x31)
HILLS = (0x2F, 0x9E, 0x5B)
WAVES = (0xFF, 0xFF, 0xFF)

BACKGROUND = (8.0, 8.0, 248.0, 248.0, 44.0)  # left, top, right, bottom, corner radius
FRAME = (40.0, 100.0, 216.0, 212.0, 16.0)
PICTURE = (52.0, 112.0, 204.0, 200.0, 6.0)
SUN_DISC = (168.0, 138.0, 13.0)  # centre x, y, radius
HILL_POINTS = [(52.0, 200.0), (52.0, 184.0), (98.0, 140.0), (132.0, 174.0), (156.0, 154.0), (204.0, 196.0),
               (204.0, 200.0)]
WAVE_CENTRE = (128.0, 90.0)
WAVE_RADII = (22.0, 44.0, 66.0)  # each band's middle
WAVE_WIDTH = 11.0
WAVE_HALF_ANGLE = math.radians(42.0)
DOT_RADIUS = 8.0


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def unit(rgb, alpha=1.0):
    return (rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, alpha)


def rounded_rect_distance(x, y, box):
    left, top, right, bottom, radius = box
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    qx = abs(x - cx) - ((right - left) / 2.0 - radius)
    qy = abs(y - cy) - ((bottom - top) / 2.0 - radius)
    return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius


def polygon_distance(x, y, points):
    """Signed distance to a simple polygon (negative inside)."""
    distance = float("inf")
    inside = False
    for i, (ax, ay) in enumerate(points):
        bx, by = points[i - 1]
        ex, ey = bx - ax, by - ay
        wx, wy = x - ax, y - ay
        t = min(max((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0), 1.0)
        distance = min(distance, math.hypot(wx - ex * t, wy - ey * t))
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return -distance if inside else distance


def wave_distance(x, y, radius):
    """Distance to an arc band around the wave centre, opening upwards, with round ends."""
    dx, dy = x - WAVE_CENTRE[0], y - WAVE_CENTRE[1]
    if abs(math.atan2(dx, -dy)) <= WAVE_HALF_ANGLE:
        return abs(math.hypot(dx, dy) - radius) - WAVE_WIDTH / 2.0
    ends = [(radius * math.sin(side * WAVE_HALF_ANGLE), -radius * math.cos(side * WAVE_HALF_ANGLE)) for side in (-1, 1)]
    return min(math.hypot(dx - ex, dy - ey) for ex, ey in ends) - WAVE_WIDTH / 2.0


def pixel(x, y):
    shade = min(max((y - BACKGROUND[1]) / (BACKGROUND[3] - BACKGROUND[1]), 0.0), 1.0)
    blue = tuple(TOP_BLUE[i] + (BOTTOM_BLUE[i] - TOP_BLUE[i]) * shade for i in range(3))
    colour = unit(blue, coverage(rounded_rect_distance(x, y, BACKGROUND)))
    colour = over(unit(SCREEN, coverage(rounded_rect_distance(x, y, FRAME))), colour)
    clip = rounded_rect_distance(x, y, PICTURE)
    colour = over(unit(SKY, coverage(clip)), colour)
    sun = math.hypot(x - SUN_DISC[0], y - SUN_DISC[1]) - SUN_DISC[2]
    colour = over(unit(SUN, coverage(max(sun, clip))), colour)
    colour = over(unit(HILLS, coverage(max(polygon_distance(x, y, HILL_POINTS), clip))), colour)
    for radius in WAVE_RADII:
        colour = over(unit(WAVES, coverage(wave_distance(x, y, radius))), colour)
    dot = math.hypot(x - WAVE_CENTRE[0], y - WAVE_CENTRE[1]) - DOT_RADIUS
    return over(unit(WAVES, coverage(dot)), colour)


def rect_element(box, fill, extra=""):
    left, top, right, bottom, radius = box
    return ('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"%s/>'
            % (left, top, right - left, bottom - top, radius, fill, extra))


def wave_path(radius):
    cx, cy = WAVE_CENTRE
    sx, sy = cx - radius * math.sin(WAVE_HALF_ANGLE), cy - radius * math.cos(WAVE_HALF_ANGLE)
    ex = cx + radius * math.sin(WAVE_HALF_ANGLE)
    return "M %.3f %.3f A %g %g 0 0 1 %.3f %.3f" % (sx, sy, radius, radius, ex, sy)


def svg():
    hills = " ".join("%g,%g" % point for point in HILL_POINTS)
    waves = "".join('\n    <path d="%s"/>' % wave_path(radius) for radius in WAVE_RADII)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Farview</title>
  <defs>
    <linearGradient id="blue" x1="0" y1="{BACKGROUND[1]:g}" x2="0" y2="{BACKGROUND[3]:g}" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="{hex_colour(TOP_BLUE)}"/>
      <stop offset="1" stop-color="{hex_colour(BOTTOM_BLUE)}"/>
    </linearGradient>
    <clipPath id="picture">
      {rect_element(PICTURE, "#000")}
    </clipPath>
  </defs>
  {rect_element(BACKGROUND, "url(#blue)")}
  {rect_element(FRAME, hex_colour(SCREEN))}
  {rect_element(PICTURE, hex_colour(SKY))}
  <g clip-path="url(#picture)">
    <circle cx="{SUN_DISC[0]:g}" cy="{SUN_DISC[1]:g}" r="{SUN_DISC[2]:g}" fill="{hex_colour(SUN)}"/>
    <polygon points="{hills}" fill="{hex_colour(HILLS)}"/>
  </g>
  <g fill="none" stroke="{hex_colour(WAVES)}" stroke-width="{WAVE_WIDTH:g}" stroke-linecap="round">{waves}
  </g>
  <circle cx="{WAVE_CENTRE[0]:g}" cy="{WAVE_CENTRE[1]:g}" r="{DOT_RADIUS:g}" fill="{hex_colour(WAVES)}"/>
</svg>
"""


def main():
    tree = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    svg_folder, png_folder = os.path.join(tree, "desktop"), os.path.join(tree, "resources")
    if len(sys.argv) > 1:
        svg_folder = png_folder = sys.argv[1]
    with open(os.path.join(svg_folder, "farview.svg"), "w", encoding="utf-8") as out:
        out.write(svg())
    write_png(os.path.join(png_folder, "farview-256.png"), SIZE, SIZE, pixel)


if __name__ == "__main__":
    main()
