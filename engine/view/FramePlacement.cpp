/*
 * Computes the quad placement of the streamed frame in the view from the view, frame and host
 * sizes and the page's source rectangle, scale and client offset, or nothing when the sizes or
 * result are unusable.
 */
#include "engine/view/FramePlacement.h"

#include <cmath>

namespace Tessera {

std::optional<QuadTransform> placeFrame(const FrameGeometry& geometry, const PageInfo& page) {
  const float vw = geometry.viewWidth;
  const float vh = geometry.viewHeight;
  const float fw = static_cast<float>(geometry.frameWidth);
  const float fh = static_cast<float>(geometry.frameHeight);
  // The negated comparisons also reject NaN.
  if (!(vw > 0.0f) || !(vh > 0.0f) || !(fw > 0.0f) || !(fh > 0.0f) || page.srcWidth == 0.0f) {
    return std::nullopt;
  }
  const float hx = static_cast<float>(geometry.hostX);
  const float hy = static_cast<float>(geometry.hostY);
  const float hw = static_cast<float>(geometry.hostWidth);

  // All in 32-bit floating point, in this order.
  const float s = vw * (hw / fw) / page.srcWidth;
  QuadTransform placement;
  placement.translateX = ((hx - page.srcX) * page.scale - page.clientOffsetX) / vw;
  placement.translateY = (s * (vh - fh) - ((hy - page.srcY) * page.scale - page.clientOffsetY)) / vh - s + 1.0f;
  placement.scaleX = s * (fw / vw);
  placement.scaleY = s * (fh / vh);
  if (!std::isfinite(placement.translateX) || !std::isfinite(placement.translateY) ||
      !std::isfinite(placement.scaleX) || !std::isfinite(placement.scaleY)) {
    return std::nullopt;
  }
  return placement;
}

}  // namespace Tessera
