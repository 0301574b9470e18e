/*
 * Geometry for showing a remote canvas frame in a view. placeCanvasFrame works out the frame's
 * offset and scale in view points, and placeCanvasLoupe derives the frame pixels and on-screen
 * rectangles of a loupe around a touch point. canvasPixelCover gives the whole pixels inside and
 * around a rectangle at a scale, and canvasBlackBoxes uses canvasPartsOutside to find the view
 * areas the picture does not cover. Non-finite or non-positive inputs give nullopt or empty
 * results.
 */
#include "binding/CanvasFrameLayout.h"

#include <cmath>

#include "engine/view/PageInfo.h"

namespace Tessera {

namespace {

// Rejects NaN and infinities as well as zero and negative values.
bool positive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::optional<CanvasFramePlacement> placeCanvasFrame(double viewWidth, int hostSrcX, int hostSrcY, int hostSrcWidth,
                                                     int frameWidth, const PageInfo& page) {
  if (!positive(frameWidth) || !positive(hostSrcWidth) || !positive(page.srcWidth) || !positive(page.scale)) {
    return std::nullopt;
  }
  CanvasFramePlacement placement;
  // Offset of the host's origin from the page's origin, scaled, less the client offset: scale 2,
  // hostSrcX 110, srcX 100 and offset 5 give tx = 15.
  placement.tx = static_cast<double>(page.scale) * (hostSrcX - static_cast<double>(page.srcX)) - page.clientOffsetX;
  placement.ty = static_cast<double>(page.scale) * (hostSrcY - static_cast<double>(page.srcY)) - page.clientOffsetY;
  // A view 1000 wide, a host 1920 wide sending a frame 960 wide and a page srcWidth of 1920 give s
  // = 1000 * 2 / 1920, about 1.04.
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
  // The loupe samples 80 view points of the frame; at s = 2 that is a square 40 frame pixels wide.
  const double a = 80.0 / placement.s;
  const double x = std::trunc((lx - placement.tx) / placement.s) - a * 0.5;
  // Frame rows count from the bottom: with frameHeight 1080 and a point 100 frame pixels down, y =
  // 980 - a / 2.
  const double y = frameHeight - std::trunc((ly - placement.ty) / placement.s) - a * 0.5;
  const farview::device::Rect square(static_cast<float>(x), static_cast<float>(y), static_cast<float>(a),
                                     static_cast<float>(a));
  // The square is clipped to the frame, so a touch point off the frame gives nullopt.
  const farview::device::Rect cut = square.intersection(farview::device::Rect(0, 0, frameWidth, frameHeight));
  if (cut.isEmpty() || !std::isfinite(cut.width()) || !std::isfinite(cut.height())) return std::nullopt;
  CanvasLoupe loupe;
  loupe.source = cut;
  loupe.glass = farview::device::Rect(lx - 54, ly - 113, 109, 109);
  loupe.frame = farview::device::Rect(lx - 59, ly - 119, 119, 119);
  return loupe;
}

CanvasPixelCover canvasPixelCover(const farview::device::Rect& points, double scale) {
  const farview::device::Rect box = points.standardized();
  const double x0 = box.minX() * scale, y0 = box.minY() * scale, x1 = box.maxX() * scale, y1 = box.maxY() * scale;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  CanvasPixelCover cover;
  // ceil of the minimum and floor of the maximum keep only pixels wholly inside: x from 1.5 to 4.2
  // gives inner x 2 with width 2.
  const double ix0 = std::ceil(x0), iy0 = std::ceil(y0), ix1 = std::floor(x1), iy1 = std::floor(y1);
  if (ix1 > ix0 && iy1 > iy0) cover.inner = farview::device::Rect(ix0, iy0, ix1 - ix0, iy1 - iy0);
  if (x1 > x0 && y1 > y0) cover.outer = farview::device::Rect(x0, y0, x1 - x0, y1 - y0).integral();
  return cover;
}

std::vector<farview::device::Rect> canvasPartsOutside(const farview::device::Rect& area,
                                                      const farview::device::Rect& hole) {
  const farview::device::Rect a = area.standardized();
  if (a.isEmpty()) return {};
  const farview::device::Rect h = hole.isEmpty() ? farview::device::Rect() : a.intersection(hole);
  if (h.isEmpty()) return {a};
  std::vector<farview::device::Rect> parts;
  // Full-width bands on the minY and maxY sides come first; the side strips span only the hole's
  // height, so no parts overlap. For area 0,0,100,100 and hole 20,30,50,40 this gives 0,0,100,30;
  // 0,70,100,30; 0,30,20,40; and 70,30,30,40.
  if (h.minY() > a.minY()) parts.emplace_back(a.minX(), a.minY(), a.width(), h.minY() - a.minY());
  if (h.maxY() < a.maxY()) parts.emplace_back(a.minX(), h.maxY(), a.width(), a.maxY() - h.maxY());
  if (h.minX() > a.minX()) parts.emplace_back(a.minX(), h.minY(), h.minX() - a.minX(), h.height());
  if (h.maxX() < a.maxX()) parts.emplace_back(h.maxX(), h.minY(), a.maxX() - h.maxX(), h.height());
  return parts;
}

std::vector<farview::device::Rect> canvasBlackBoxes(const std::optional<std::vector<farview::device::Rect>>& before,
                                                    const std::vector<farview::device::Rect>& loupe,
                                                    const farview::device::Rect& picture,
                                                    const farview::device::Rect& view) {
  // Without earlier areas the whole view is covered; the loupe's areas are always added.
  std::vector<farview::device::Rect> areas = before.value_or(std::vector<farview::device::Rect>{view});
  areas.insert(areas.end(), loupe.begin(), loupe.end());
  std::vector<farview::device::Rect> black;
  for (const farview::device::Rect& area : areas) {
    if (area.isEmpty() || view.isEmpty()) continue;
    const farview::device::Rect inView = area.intersection(view);
    if (inView.isEmpty()) continue;
    for (const farview::device::Rect& part : canvasPartsOutside(inView, picture)) black.push_back(part);
  }
  return black;
}

}  // namespace Tessera
