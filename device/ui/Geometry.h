#pragma once
// The user interface's geometry: the canvas's points, sizes and rectangles (points, origin at the
// top-left, x to the right, y downwards) and the quarter-turn rotations that turned views use.
// Threads: plain values.

#include "device/canvas/Geometry.h"

namespace farview::device {

inline Point centerOf(const Rect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

// A rotation by a whole number of quarter turns; positive turns are clockwise on the screen (with y
// pointing down).
struct QuarterTurns {
  int turns = 0;  // 0..3

  static QuarterTurns of(int n) { return {((n % 4) + 4) % 4}; }
  bool swapsAxes() const { return turns % 2 == 1; }
  Point apply(Point v) const {
    switch (turns) {
      case 1: return {-v.y, v.x};
      case 2: return {-v.x, -v.y};
      case 3: return {v.y, -v.x};
      default: return v;
    }
  }
  Point unapply(Point v) const { return of(-turns).apply(v); }
  Size applyToSize(Size s) const { return swapsAxes() ? Size{s.height, s.width} : s; }
  bool operator==(const QuarterTurns&) const = default;
};

}  // namespace farview::device
