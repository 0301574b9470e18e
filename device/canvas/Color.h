#pragma once
// A colour in device RGB: red, green, blue and alpha, each nominally 0..1. Values outside that range are
// kept as given (a caller may compute 1.14 and read it back); painting clamps them.
// Threads: a plain value.

namespace farview::device {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const Color&) const = default;

  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color grey(double white, double alpha = 1) { return {white, white, white, alpha}; }

  // Every component moved into 0..1 (a NaN becomes 0): what painting uses.
  Color clamped() const;
  Color withAlpha(double a) const { return {red, green, blue, a}; }
};

}  // namespace farview::device
