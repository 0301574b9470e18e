/*
 * Rectangle and transform operations that take more than one expression: intersection, union,
 * insetting and outward rounding of rectangles, and the rotation, composition, inversion and
 * bounding-box mapping of affine transforms. Rectangles are standardised first, so a negative size
 * behaves like the same area with a positive size.
 */
#include "device/canvas/Geometry.h"

#include <algorithm>

namespace farview::device {

Rect Rect::intersection(const Rect& other) const {
  const Rect a = standardized();
  const Rect b = other.standardized();
  const double x0 = std::max(a.minX(), b.minX());
  const double y0 = std::max(a.minY(), b.minY());
  const double x1 = std::min(a.maxX(), b.maxX());
  const double y1 = std::min(a.maxY(), b.maxY());
  // Touching or disjoint rectangles give an empty Rect at the origin; e.g. (0, 0, 2, 2) and (2, 0,
  // 1, 1) meet only at x = 2, so x1 equals x0.
  if (x1 <= x0 || y1 <= y0) return Rect();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::united(const Rect& other) const {
  // An empty rectangle, even one with a far-off origin, never stretches the union.
  if (isEmpty()) return other.standardized();
  if (other.isEmpty()) return standardized();
  const double x0 = std::min(minX(), other.minX());
  const double y0 = std::min(minY(), other.minY());
  const double x1 = std::max(maxX(), other.maxX());
  const double y1 = std::max(maxY(), other.maxY());
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
  const Rect s = standardized();
  return Rect(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
}

Rect Rect::integral() const {
  const Rect s = standardized();
  const double x0 = std::floor(s.minX());
  const double y0 = std::floor(s.minY());
  // Example: (0.5, 1.2, 2, 1) becomes (0, 1, 3, 2), because max x 2.5 rounds up to 3 and max y 2.2
  // rounds up to 3.
  return Rect(x0, y0, std::ceil(s.maxX()) - x0, std::ceil(s.maxY()) - y0);
}

AffineTransform AffineTransform::rotation(double radians) {
  const double cosine = std::cos(radians);
  const double sine = std::sin(radians);
  return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const {
  // Row-vector product: a point goes through this transform first, then t. For example,
  // translation(1, 0) concat scaling(2, 2) gives tx = 2.
  return {a * t.a + b * t.c,         a * t.b + b * t.d,         c * t.a + d * t.c,
          c * t.b + d * t.d,         tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  // A singular or non-finite determinant returns the transform unchanged instead of dividing by
  // it.
  if (det == 0 || !std::isfinite(det)) return *this;
  return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Rect AffineTransform::apply(const Rect& r) const {
  const Rect s = r.standardized();
  const Point corners[4] = {apply(Point{s.minX(), s.minY()}), apply(Point{s.maxX(), s.minY()}),
                            apply(Point{s.minX(), s.maxY()}), apply(Point{s.maxX(), s.maxY()})};
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  // All four corners are needed because a rotation or shear can put any corner at an extreme.
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace farview::device
