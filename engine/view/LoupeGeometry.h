#pragma once
// Where the loupe appears and what it shows. The loupe magnifies the 80 x 80-point square of the
// picture from (x - 40, y - 50) to (x + 40, y + 30) 1.5 times into the 120 x 120-point square from
// (ix - 60, iy - 130) to (ix + 60, iy - 10), above the touch point (ix, iy = x, y truncated); all in
// view points from the view's top-left corner.
// Threads: pure functions; any thread.

#include <optional>

#include "engine/view/Renderer.h"

namespace Tessera {

// The loupe quad's transform in the viewport's unit square, for a view of viewWidth x viewHeight points.
// None when the view has no area or the point is not finite.
std::optional<QuadTransform> loupeTransform(float x, float y, double viewWidth, double viewHeight);

// Frame texture coordinates of the loupe quad's corners, in the order bottom-left, bottom-right,
// top-right, top-left. `frame` is the picture's own transform; `pictureExtent` is the texture
// coordinate u at which the picture's last column ends (picture width / texture width), so padding at
// the end of each texture row is never shown. None when the picture's transform has no area.
struct LoupeTexCoords {
  float u[4];
  float v[4];
};
std::optional<LoupeTexCoords> loupeTexCoords(float x, float y, double viewWidth, double viewHeight,
                                             const QuadTransform& frame, double pictureExtent);

}  // namespace Tessera
