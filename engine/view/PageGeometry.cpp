/*
 * Applies the page geometry rules to a caller's PageInfo. fit and zoom both go through fitSize,
 * which derives the source width from the view width and scale, re-derives the scale from that
 * clamped width and then the source height. Afterwards the source rectangle is clamped inside the
 * host display. pan splits a finger step between the client offset inside the streamed picture and
 * the source rectangle, turns what the host edge stops into whole-pixel scrolls, and carries the
 * fraction in the caller's rest point to the next pan.
 */
#include "engine/view/PageGeometry.h"

#include <climits>
#include <cmath>

namespace Tessera {

// 2^31 is the first float past INT_MAX, so every float below it and above -2^31 fits an int and
// the cast is defined.
int truncateToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

float clampGeometry(float value, float lo, float hi) {
  float raised = value > lo ? value : lo;
  return raised > hi ? hi : raised;
}

bool isUsableScale(float scale) { return std::isfinite(scale) && scale > 0; }

bool pagePointOf(const PageInfo& page, float x, float y, PagePoint& point) {
  if (!isUsableScale(page.scale)) return false;
  // Example: srcX 100, clientOffsetX 20, scale 2 and x 40 give 100 + 60 / 2 = 130.
  point.x = truncateToInt(page.srcX + (page.clientOffsetX + x) / page.scale);
  point.y = truncateToInt(page.srcY + (page.clientOffsetY + y) / page.scale);
  return true;
}

Viewport viewportOf(const PageInfo& page, float viewPixelWidth, float viewPixelHeight) {
  return Viewport{truncateToInt(page.srcX),      truncateToInt(page.srcY),
                  truncateToInt(page.srcWidth),  truncateToInt(page.srcHeight),
                  truncateToInt(viewPixelWidth), truncateToInt(viewPixelHeight)};
}

namespace {

bool isPositive(float size) { return std::isfinite(size) && size > 0; }

}  // namespace

bool PageGeometry::isUsable() const {
  return isPositive(hostWidth) && isPositive(hostHeight) && isPositive(viewWidth) && isPositive(viewHeight);
}

void PageGeometry::fitSize(PageInfo& page) const {
  // A page scale of 0, negative or NaN lands on a clamp bound, so the results stay finite.
  page.srcWidth = clampGeometry(viewWidth / page.scale, 1, hostWidth);
  // Example: view width 400 and host width 1920; scale 0.1 asks for 4000 host pixels, which clamps
  // to 1920, so the scale becomes 400 / 1920, about 0.21. Zooming out stops at the whole host
  // width.
  page.scale = viewWidth / page.srcWidth;
  page.srcHeight = clampGeometry(viewHeight / page.scale, 1, hostHeight);
}

bool PageGeometry::fit(PageInfo& page) const {
  if (!isUsable()) return false;
  fitSize(page);
  page.srcX = clampGeometry(page.srcX, 0, hostWidth - page.srcWidth);
  page.srcY = clampGeometry(page.srcY, 0, hostHeight - page.srcHeight);
  return true;
}

bool PageGeometry::reset(PageInfo& page) const {
  if (!isUsable()) return false;
  page.clientOffsetX = page.clientOffsetY = 0;
  page.srcX = page.srcY = 0;
  page.srcWidth = hostWidth;
  page.scale = viewWidth / hostWidth;
  page.srcHeight = clampGeometry(viewHeight / page.scale, 1, hostHeight);
  return true;
}

bool PageGeometry::zoom(PageInfo& page, float scale) const {
  if (!isUsable() || !isUsableScale(scale)) return false;
  // The centre is taken before fitSize changes the size, so the zoom keeps it. For example, srcX 0
  // and srcWidth 800 at scale 0.5, zoomed to 1 in a 400-point view, give srcWidth 400 and srcX
  // 200.
  float centreX = page.srcX + page.srcWidth / 2;
  float centreY = page.srcY + page.srcHeight / 2;
  page.scale = scale;
  fitSize(page);
  page.srcX = clampGeometry(centreX - page.srcWidth / 2, 0, hostWidth - page.srcWidth);
  page.srcY = clampGeometry(centreY - page.srcHeight / 2, 0, hostHeight - page.srcHeight);
  return true;
}

PageGeometry::PanStep PageGeometry::pan(PageInfo& page, Point& rest, float dx, float dy) const {
  PanStep step;
  if (!isUsable() || !isUsableScale(page.scale) || !std::isfinite(dx) || !std::isfinite(dy)) return step;
  if (!std::isfinite(rest.x) || !std::isfinite(rest.y)) rest = Point{};

  // Inside the streamed picture first.
  float wantedX = page.clientOffsetX - dx;
  float wantedY = page.clientOffsetY - dy;
  // This is how far the client offset can go before the streamed picture's edge; a finger moving
  // right (dx above 0) lowers the offset.
  float roomX = destWidth - viewPixelWidth >= 0 ? destWidth - viewPixelWidth : 0;
  float roomY = destHeight - viewPixelHeight >= 0 ? destHeight - viewPixelHeight : 0;
  float offsetX = clampGeometry(wantedX, 0, roomX);
  float offsetY = clampGeometry(wantedY, 0, roomY);
  float overflowX = wantedX - offsetX;
  float overflowY = wantedY - offsetY;

  // Then across the host display, in whole view points of overflow.
  int oldX = truncateToInt(page.srcX);
  int oldY = truncateToInt(page.srcY);
  float movedX = page.srcX + static_cast<float>(truncateToInt(overflowX)) / page.scale;
  float movedY = page.srcY + static_cast<float>(truncateToInt(overflowY)) / page.scale;
  float targetX = movedX + rest.x;
  float targetY = movedY + rest.y;
  if (!std::isfinite(targetX) || !std::isfinite(targetY)) return step;  // a scale too small to divide by

  page.clientOffsetX = offsetX;
  page.clientOffsetY = offsetY;
  page.srcX = clampGeometry(movedX, 0, hostWidth - page.srcWidth);
  page.srcY = clampGeometry(movedY, 0, hostHeight - page.srcHeight);

  // What the host display's edge stopped scrolls the remote page.
  step.scrollX = truncateToInt(static_cast<float>(truncateToInt(targetX)) - page.srcX);
  step.scrollY = truncateToInt(static_cast<float>(truncateToInt(targetY)) - page.srcY);
  rest.x = (targetX - page.srcX) - static_cast<float>(step.scrollX);
  rest.y = (targetY - page.srcY) - static_cast<float>(step.scrollY);
  step.sourceMoved = page.srcX != static_cast<float>(oldX) || page.srcY != static_cast<float>(oldY);
  return step;
}

bool PageGeometry::scrollToTop(PageInfo& page, Point& rest) {
  bool moved = page.srcY != 0;
  page.srcY = 0;
  page.clientOffsetY = 0;
  rest.y = 0;
  return moved;
}

}  // namespace Tessera
