#pragma once
// A colour in device RGB with alpha, each component 0..1 as given (clamped only when painting).
// "Clear" is (0, 0, 0, 0); white with alpha 0 is a colour of its own.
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
};

}  // namespace farview::device
