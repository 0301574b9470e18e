#include "binding/CanvasFrameLayout.h"

#include <cmath>

#include "engine/view/PageInfo.h"

namespace Tessera {

namespace {

bool positive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::optional<CanvasFramePlacement> placeCanvasFrame(double viewWidth, int hostSrcX, int hostSrcY, int hostSrcWidth,
                                                     int frameWidth, const PageInfo& page) {
  if (!positive(frameWidth) || !positive(hostSrcWidth) || !positive(page.srcWidth) || !positive(page.scale)) {
    return std::nullopt;
  }
  CanvasFramePlacement placement;
  placement.tx = static_cast<double>(page.scale) * (hostSrcX - static_cast<double>(page.srcX)) - page.clientOffsetX;
  placement.ty = static_cast<double>(page.scale) * (hostSrcY - static_cast<double>(page.srcY)) - page.clientOffsetY;
  placement.s = viewWidth * (static_cast<double>(hostSrcWidth) / frameWidth) / page.srcWidth;
  if (!positive(placement.s) || !std::isfinite(placement.tx) || !std::isfinite(placement.ty)) return std::nullopt;
  return placement;
}

std::optional<CanvasLoupe> placeCanvasLoupe(float loupeX, float loupeY, const CanvasFramePlacement& placement,
                                            int frameWidth, int frameHeight) {
  if (!std::isfinite(loupeX) || !std::isfinite(loupeY) || !positive(placement.s) || frameWidth <= 0 ||
      frameHeight <= 0) {
    return std::nullopt;
  }
  // Points beyond any view are as good as none; the truncation below must stay in range.
  constexpr double kFar = 1e6;
  if (std::fabs(loupeX) > kFar || std::fabs(loupeY) > kFar) return std::nullopt;
  const double lx = std::trunc(loupeX);
  const double ly = std::trunc(loupeY);
  const double a = 80.0 / placement.s;
  const double x = std::trunc((lx - placement.tx) / placement.s) - a * 0.5;
  const double y = frameHeight - std::trunc((ly - placement.ty) / placement.s) - a * 0.5;
  const farview::device::Rect square(static_cast<float>(x), static_cast<float>(y), static_cast<float>(a),
                                     static_cast<float>(a));
  const farview::device::Rect cut = square.intersection(farview::device::Rect(0, 0, frameWidth, frameHeight));
  if (cut.isEmpty() || !std::isfinite(cut.width()) || !std::isfinite(cut.height())) return std::nullopt;
  CanvasLoupe loupe;
  loupe.source = cut;
  loupe.glass = farview::device::Rect(lx - 54, ly - 113, 109, 109);
  loupe.frame = farview::device::Rect(lx - 59, ly - 119, 119, 119);
  return loupe;
}

}  // namespace Tessera
