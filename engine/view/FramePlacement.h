#pragma once
// Where a decoded picture lies in the view, from the page geometry: the transform that puts the
// picture's quad in the view's unit square (origin bottom-left, x right in view widths, y up in view
// heights). The picture's left edge lies (hostX - page.srcX) * page.scale - page.clientOffsetX points
// from the view's left edge, its top edge (hostY - page.srcY) * page.scale - page.clientOffsetY points
// below the view's top edge, and one picture pixel spans s = viewWidth * (hostWidth / frameWidth) /
// page.srcWidth points. The quad covers the picture's own width only, never the padding of its rows.
// Threads: a pure function; any thread.

#include <optional>

#include "engine/view/PageInfo.h"
#include "engine/view/Renderer.h"

namespace Tessera {

struct FrameGeometry {
  float viewWidth = 0;   // view points
  float viewHeight = 0;  // view points
  int hostX = 0;         // the picture's source rectangle on the host display, host pixels
  int hostY = 0;
  int hostWidth = 0;
  int frameWidth = 0;    // the decoded picture, pixels
  int frameHeight = 0;
};

// None when nothing can be placed: a page, view or picture without width (or height), or a result
// that is not finite.
std::optional<QuadTransform> placeFrame(const FrameGeometry& geometry, const PageInfo& page);

}  // namespace Tessera
