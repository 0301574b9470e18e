#pragma once
// A colour gradient: colours at locations 0..1 (sorted by location when drawn), in device RGB.
// Threads: a plain value.

#include <cstddef>
#include <vector>

#include "device/canvas/Color.h"

namespace farview::device {

struct GradientStop {
  double location = 0;
  Color color;
};

struct Gradient {
  std::vector<GradientStop> stops;

  Gradient() = default;
  explicit Gradient(std::vector<GradientStop> stops) : stops(std::move(stops)) {}
  // Colours spread evenly from 0 to 1 when `locations` is empty, else at the given locations.
  Gradient(const std::vector<Color>& colors, const std::vector<double>& locations);
};

// Which sides of a gradient keep painting with the end colours (or-able bits).
enum GradientExtension : unsigned {
  GradientExtendsNeither = 0,
  GradientExtendsBeforeStart = 1,
  GradientExtendsAfterEnd = 2,
  GradientExtendsBoth = 3,
};

}  // namespace farview::device
