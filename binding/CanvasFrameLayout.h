#pragma once
// Where the canvas path puts a decoded RGB picture and the loupe, in view points:
// - the picture is moved by (tx, ty) = page scale x (host source x, y - page source x, y) - client
//   offset x, y, and scaled by s = view width x (host source width / picture width) / page source
//   width, both axes, computed in floating point (1024 / 640 is 1.6, not 1);
// - the loupe at (lx, ly) (the loupe point truncated) shows the picture's square of A = 80 / s pixels
//   about the point under the finger (the RGB rows are stored bottom-up, so its y counts from the
//   picture's bottom row), cut to the picture; the magnified glass goes to (lx - 54, ly - 113, 109, 109)
//   and the loupe's frame image to (lx - 59, ly - 119, 119, 119).
// Threads: pure functions; any thread.

#include <optional>

#include "device/canvas/Geometry.h"

namespace Tessera {

class PageInfo;

struct CanvasFramePlacement {
  double tx = 0;
  double ty = 0;
  double s = 1;
};

// None when nothing may be drawn: a picture, host source or page source width, a page scale or a
// resulting s that is 0, negative or not finite, or a translation that is not finite.
std::optional<CanvasFramePlacement> placeCanvasFrame(double viewWidth, int hostSrcX, int hostSrcY, int hostSrcWidth,
                                                     int frameWidth, const PageInfo& page);

struct CanvasLoupe {
  farview::device::Rect source;  // picture pixels, y = 0 at memory row 0; already cut to the picture
  farview::device::Rect glass;   // view points
  farview::device::Rect frame;   // view points
};

// None when the point is not finite or the square holds nothing of the picture.
std::optional<CanvasLoupe> placeCanvasLoupe(float loupeX, float loupeY, const CanvasFramePlacement& placement,
                                            int frameWidth, int frameHeight);

}  // namespace Tessera
