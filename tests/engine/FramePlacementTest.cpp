#include "engine/view/FramePlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Tessera::PageInfo page(float srcX, float srcY, float srcWidth, float scale, float offsetX, float offsetY) {
  Tessera::PageInfo p(0);
  p.srcX = srcX;
  p.srcY = srcY;
  p.srcWidth = srcWidth;
  p.scale = scale;
  p.clientOffsetX = offsetX;
  p.clientOffsetY = offsetY;
  return p;
}

// Host width equal to the frame width, page scale 1, page source width equal to the view width and no
// offsets: one frame pixel is one point.
TEST(FramePlacement, OneFramePixelPerPoint) {
  Tessera::FrameGeometry geometry{320, 480, 40, 30, 200, 200, 120};
  auto placement = Tessera::placeFrame(geometry, page(10, 0, 320, 1, 0, 0));
  ASSERT_TRUE(placement);
  EXPECT_FLOAT_EQ(placement->translateX, 30.0f / 320);
  EXPECT_FLOAT_EQ(placement->scaleX, 200.0f / 320);  // the picture's width, not its padded rows
  EXPECT_FLOAT_EQ(placement->scaleY, 120.0f / 480);
  EXPECT_FLOAT_EQ(placement->translateY, 1.0f - (30.0f + 120.0f) / 480);  // bottom edge
}

// Zoomed and scrolled: left edge (60 - 50) * 2 - 4 = 16 points, top edge (40 - 30) * 2 - 6 = 14 points,
// one frame pixel spans 320 * (100 / 200) / 160 = 1 point.
TEST(FramePlacement, ZoomedAndScrolledPage) {
  Tessera::FrameGeometry geometry{320, 480, 60, 40, 100, 200, 120};
  auto placement = Tessera::placeFrame(geometry, page(50, 30, 160, 2, 4, 6));
  ASSERT_TRUE(placement);
  EXPECT_FLOAT_EQ(placement->translateX, 16.0f / 320);
  EXPECT_FLOAT_EQ(placement->scaleX, 200.0f / 320);
  EXPECT_NEAR(placement->translateY, 1.0f - (14.0f + 120.0f) / 480, 1e-6);
  EXPECT_FLOAT_EQ(placement->scaleY, 120.0f / 480);
}

TEST(FramePlacement, NothingToPlaceWithoutWidthOrHeight) {
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Tessera::FrameGeometry geometry;
    Tessera::PageInfo page;
  };
  const Case cases[] = {
      {"page source width 0", {320, 480, 0, 0, 200, 200, 120}, page(0, 0, 0, 1, 0, 0)},
      {"view width 0", {0, 480, 0, 0, 200, 200, 120}, page(0, 0, 320, 1, 0, 0)},
      {"view height 0", {320, 0, 0, 0, 200, 200, 120}, page(0, 0, 320, 1, 0, 0)},
      {"frame width 0", {320, 480, 0, 0, 200, 0, 120}, page(0, 0, 320, 1, 0, 0)},
      {"frame height 0", {320, 480, 0, 0, 200, 200, 0}, page(0, 0, 320, 1, 0, 0)},
      {"infinite page scale", {320, 480, 10, 0, 200, 200, 120}, page(0, 0, 320, infinity, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Tessera::placeFrame(c.geometry, c.page)) << c.name;
  }
}

}  // namespace
