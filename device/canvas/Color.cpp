/*
 * Painting uses this to pin each component of a colour into 0..1, and a NaN becomes 0.
 */
#include "device/canvas/Color.h"

#include <cmath>

namespace farview::device {

namespace {
double clampUnit(double v) {
  if (std::isnan(v)) return 0;
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}
}  // namespace

Color Color::clamped() const { return {clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)}; }

}  // namespace farview::device
