/*
 * Turns a page's host rectangle and the view's size into a source rectangle and scale, and copies
 * that result into a page record; `initNewPage` chains the two.
 */
#include "app/pages/PageGeometry.h"

#include "binding/TesseraPageInfo.h"

namespace {

// v kept between lo and hi; when the bounds conflict the upper one wins.
float clamp(float v, float lo, float hi) {
  // When hi falls below lo (a host smaller than the rectangle), hi wins: clamp(10, 0, -50) gives
  // -50.
  const float m = v < lo ? lo : v;
  return m < hi ? m : hi;
}

}  // namespace

std::optional<PageGeometry> newPageGeometry(const PageRect& page, int hostWidth, int hostHeight, float viewWidth,
                                            float viewHeight) {
  // The negated tests also reject a NaN view size.
  if (page.width <= 0 || page.height <= 0 || !(viewWidth > 0) || !(viewHeight > 0)) return std::nullopt;
  const float x = static_cast<float>(page.x);
  const float y = static_cast<float>(page.y);
  const float w = static_cast<float>(page.width);
  const float h = static_cast<float>(page.height);
  const float W = static_cast<float>(hostWidth);
  const float H = static_cast<float>(hostHeight);

  PageGeometry g;
  g.srcWidth = w;
  g.scale = viewWidth / w;
  g.srcHeight = viewHeight / g.scale;
  // The host rows shown are kept between 1 and H, H winning, so a host of height 0 gives 0.
  const float m = g.srcHeight < 1.0f ? 1.0f : g.srcHeight;
  g.srcHeight = m < H ? m : H;
  g.srcX = clamp(x, 0.0f, W - g.srcWidth);
  // Example: page (100, 50) 400 x 300 on a 1024 x 768 host in a 320 x 480 view gives scale 0.8 and
  // srcHeight 600 > 300, so srcY = clamp(50 - 150, 0, 168) = 0 and srcX = 100.
  if (g.srcHeight > h) {
    // The view shows more host rows than the page is tall: fit the width, centre vertically.
    g.srcY = clamp(y - (g.srcHeight - h) * 0.5f, 0.0f, H - g.srcHeight);
  } else {
    // Fit the height, centre horizontally.
    g.srcHeight = h;
    // Example: the same page in a 480 x 320 view gives srcHeight 266.7 <= 300, so scale = 320 /
    // 300, srcWidth = 450 and srcX = clamp(100 - 25, 0, 574) = 75.
    g.scale = viewHeight / h;
    g.srcWidth = viewWidth / g.scale;
    g.srcX = clamp(x - (g.srcWidth - w) * 0.5f, 0.0f, W - g.srcWidth);
    g.srcY = clamp(y, 0.0f, H - g.srcHeight);
  }
  return g;
}

std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, const PageRect& page, int hostWidth,
                                             int hostHeight, float viewWidth, float viewHeight) {
  auto record = TesseraPageInfo::pageInfo();
  record->setName(name);
  if (auto g = newPageGeometry(page, hostWidth, hostHeight, viewWidth, viewHeight)) applyPageGeometry(*record, *g);
  return record;
}

void applyPageGeometry(TesseraPageInfo& record, const PageGeometry& geometry) {
  record.setSrcX(geometry.srcX);
  record.setSrcY(geometry.srcY);
  record.setSrcWidth(geometry.srcWidth);
  record.setSrcHeight(geometry.srcHeight);
  record.setScale(geometry.scale);
}
