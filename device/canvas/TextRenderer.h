#pragma once
// Sets text with pango for the canvas and the text measurer: one font family (DejaVu Sans), the style's
// size and weight, its line breaking and alignment. Internal to device/canvas.
// Threads: any thread; each call makes its own layout.

#include <cairo.h>

#include <string>

#include "device/canvas/Geometry.h"
#include "device/canvas/TextStyle.h"

namespace farview::device {

// Draws `utf8` laid out in `box` with the source colour already set on `cairo` (the caller clips).
void renderText(cairo_t* cairo, const std::string& utf8, const Rect& box, const TextStyle& style);

}  // namespace farview::device
