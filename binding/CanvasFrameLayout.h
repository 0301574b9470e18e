#pragma once
// Where the canvas path puts a decoded RGB picture and the loupe, in view points:
// - the picture is moved by (tx, ty) = page scale x (host source x, y - page source x, y) - client
//   offset x, y, and scaled by s = view width x (host source width / picture width) / page source
//   width, both axes, computed in floating point (1024 / 640 is 1.6, not 1);
// - the loupe at (lx, ly) (the loupe point truncated) shows the picture's square of A = 80 / s pixels
//   about the point under the finger (the RGB rows are stored bottom-up, so its y counts from the
//   picture's bottom row), cut to the picture; the magnified glass goes to (lx - 54, ly - 113, 109, 109)
//   and the loupe's frame image to (lx - 59, ly - 119, 119, 119);
// - the view does not clear before drawing, so its store keeps what earlier passes drew: a pass first
//   paints black what it will not cover with its picture, of what earlier passes left and of the
//   loupe's boxes, so that nothing older shows beside the picture (as on the OpenGL ES 2 path, which
//   clears at every tick), and a picture in the place of the last changes no pixel outside its box.
// Threads: pure functions; any thread.

#include <optional>
#include <vector>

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

// The device pixels of a box of view points at `scale` pixels a point: those it covers whole (`inner`,
// empty when none) and those it touches (`outer`). Both empty for a box that is not finite.
struct CanvasPixelCover {
  farview::device::Rect inner;
  farview::device::Rect outer;
};
CanvasPixelCover canvasPixelCover(const farview::device::Rect& points, double scale);

// The parts of `area` outside `hole`: none, `area` itself, or up to four rectangles (the bands above
// and below the hole, then the pieces on its left and right).
std::vector<farview::device::Rect> canvasPartsOutside(const farview::device::Rect& area,
                                                      const farview::device::Rect& hole);

// The boxes a pass paints black before its picture, in device pixels, cut to `view` (the view's
// pixels): the parts of `before` (the boxes that earlier passes may have left non-black; none when
// unknown, which stands for the whole view) and of `loupe` (this pass's loupe boxes, whose glass and
// frame let what is below show through) outside `picture` (the pixels this pass's picture covers
// whole).
std::vector<farview::device::Rect> canvasBlackBoxes(const std::optional<std::vector<farview::device::Rect>>& before,
                                                    const std::vector<farview::device::Rect>& loupe,
                                                    const farview::device::Rect& picture,
                                                    const farview::device::Rect& view);

}  // namespace Tessera
