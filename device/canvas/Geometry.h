#pragma once
// Plane geometry in points: points, sizes, rectangles and affine transforms, the values every drawing
// and layout call takes. Coordinates are doubles; a rectangle's size may be negative until standardised.
// Threads: plain values.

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
  Rect(Point origin, Size size) : origin(origin), size(size) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  bool operator==(const Rect&) const = default;

  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  // No area (a zero or negative-free empty rectangle still has a place).
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  // The same rectangle with a non-negative size.
  Rect standardized() const { return Rect(minX(), minY(), maxX() - minX(), maxY() - minY()); }
  // Points on the left and top edges are inside, on the right and bottom edges outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  // The common part; an empty rectangle at the origin when the two do not meet.
  Rect intersection(const Rect& other) const;
  // The smallest rectangle holding both; an empty rectangle counts as nothing.
  Rect united(const Rect& other) const;
  // Moved in by dx on the left and right, dy on the top and bottom.
  Rect insetBy(double dx, double dy) const;
  // Rounded outward to whole numbers.
  Rect integral() const;
};

// x' = a x + c y + tx; y' = b x + d y + ty (the usual 2-D affine matrix [a b 0; c d 0; tx ty 1]).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const AffineTransform&) const = default;

  static AffineTransform identity() { return {}; }
  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  // A turn by `radians`: from +x towards +y (clockwise on a y-down screen).
  static AffineTransform rotation(double radians);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // This transform followed by `then`.
  AffineTransform concat(const AffineTransform& then) const;
  // The transform that undoes this one (this one when it cannot be inverted).
  AffineTransform inverted() const;
  // Applies `step` before this transform (as a drawing context's translate/scale/rotate do).
  AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
  AffineTransform scaled(double sx, double sy) const { return scaling(sx, sy).concat(*this); }
  AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }

  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Applied to a size: the linear part only (the result may be negative).
  Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;
};

}  // namespace farview::device
