#pragma once
// Points, sizes and rectangles of the user interface, in points: origin at the top-left, x to the
// right, y downwards. A quarter-turn rotation is what rotated views use.
// Threads: plain values.

#include <algorithm>
#include <cmath>

namespace farview::device {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  bool operator==(const Rect&) const = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
  Rect intersection(const Rect& o) const {
    const double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::max(y0, std::min(maxY(), o.maxY()));
    return {x0, y0, std::max(0.0, x1 - x0), y1 - y0};
  }
};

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
