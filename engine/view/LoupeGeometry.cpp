/*
 * Computes the loupe from a touch point in view points. loupeTransform places a 120-point square
 * whose bottom edge sits 10 points above the truncated touch point. loupeTexCoords runs the
 * picture's own transform backwards to find the frame texture coordinates under the 80-point
 * source square around the touch. Both return none for a view without area or a point that is not
 * finite.
 */
#include "engine/view/LoupeGeometry.h"

#include <cmath>

namespace Tessera {

namespace {

constexpr double kLoupeSize = 120.0;   // points on screen
constexpr double kLoupeLift = 10.0;    // gap between the touch point and the loupe's bottom edge
constexpr double kSourceHalfWidth = 40.0;
constexpr double kSourceBelow = 30.0;  // the magnified square reaches this far below the touch point
constexpr double kSourceAbove = 50.0;  // and this far above it

bool hasArea(double width, double height) {
  return std::isfinite(width) && std::isfinite(height) && width > 0.0 && height > 0.0;
}

}  // namespace

std::optional<QuadTransform> loupeTransform(float x, float y, double viewWidth, double viewHeight) {
  if (!hasArea(viewWidth, viewHeight) || !std::isfinite(x) || !std::isfinite(y)) {
    return std::nullopt;
  }
  double ix = std::trunc(static_cast<double>(x));
  double iy = std::trunc(static_cast<double>(y));
  QuadTransform transform;
  transform.scaleX = static_cast<float>(kLoupeSize / viewWidth);
  transform.scaleY = static_cast<float>(kLoupeSize / viewHeight);
  // Example: x = 200.7 in a 400-point-wide view gives ix = 200, scaleX = 0.3 and translateX =
  // 0.35, so the quad spans 0.35 to 0.65, centred on 200 / 400 = 0.5.
  transform.translateX = static_cast<float>((ix - kLoupeSize / 2) / viewWidth);
  transform.translateY = static_cast<float>(1.0 - (iy - kLoupeLift) / viewHeight);
  return transform;
}

std::optional<LoupeTexCoords> loupeTexCoords(float x, float y, double viewWidth, double viewHeight,
                                             const QuadTransform& frame, double pictureExtent) {
  if (!hasArea(viewWidth, viewHeight) || frame.scaleX == 0.0f || frame.scaleY == 0.0f || !std::isfinite(x) ||
      !std::isfinite(y)) {
    return std::nullopt;
  }
  const double tx = frame.translateX;
  const double ty = frame.translateY;
  const double sx = frame.scaleX;
  const double sy = frame.scaleY;
  // u maps a view x to the unit square, then into the picture quad's 0 to 1 range, then scales it
  // by pictureExtent. v does the same but counts from the quad's top edge, so a full-view frame
  // (translate 0, scale 1) gives v = 0 at y = 0 and v = 1 at y = viewHeight.
  auto u = [&](double a) { return static_cast<float>(((x + a) / viewWidth - tx) / sx * pictureExtent); };
  auto v = [&](double b) { return static_cast<float>(((y + b) / viewHeight - 1.0 + ty + sy) / sy); };
  LoupeTexCoords coords;
  coords.u[0] = coords.u[3] = u(-kSourceHalfWidth);
  coords.u[1] = coords.u[2] = u(kSourceHalfWidth);
  coords.v[0] = coords.v[1] = v(kSourceBelow);
  coords.v[2] = coords.v[3] = v(-kSourceAbove);
  return coords;
}

}  // namespace Tessera
