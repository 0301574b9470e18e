#pragma once
// How a piece of the layer's own text is set: font size in points, weight, colour, alignment, how it is
// cut when it does not fit, and how many lines it may take.
// Threads: a plain value.

#include "device/canvas/Color.h"

namespace farview::device {

enum class TextAlignment { Left, Center, Right };
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextStyle {
  double fontSize = 17;
  bool bold = false;
  Color color = Color::black();
  TextAlignment alignment = TextAlignment::Left;
  LineBreak lineBreak = LineBreak::TruncateTail;
  int maxLines = 1;                // 0: as many as needed
  bool centerVertically = false;   // true: the text sits in the middle of its box's height
};

}  // namespace farview::device
