#pragma once
// Measuring the layer's own text (pango, DejaVu Sans): what labels, fields and text views use to size and
// place their text without drawing it.
// Threads: any thread; each call makes its own layout.

#include <string>

#include "device/canvas/Geometry.h"
#include "device/canvas/TextStyle.h"

namespace farview::device {

// The size the text takes with `style`, lines broken at `maxWidth` points (0: no limit) and at line feeds.
Size measureText(const std::string& utf8, const TextStyle& style, double maxWidth = 0);
// The height of one line of text at `fontSize`.
double lineHeight(double fontSize);

}  // namespace farview::device
