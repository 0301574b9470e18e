/*
 * Checks PageInfo's constructor: it stores the orientation argument and starts with an empty name,
 * a zero source rectangle and offsets, and scale 1.
 */
#include "engine/view/PageInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(PageInfo, NewRecordHoldsTheGivenOrientationAndNeutralGeometry) {
  Tessera::PageInfo page(2);
  EXPECT_EQ(page.name, "");
  EXPECT_EQ(page.srcX, 0.0f);
  EXPECT_EQ(page.srcY, 0.0f);
  EXPECT_EQ(page.srcWidth, 0.0f);
  EXPECT_EQ(page.srcHeight, 0.0f);
  EXPECT_EQ(page.clientOffsetX, 0.0f);
  EXPECT_EQ(page.clientOffsetY, 0.0f);
  EXPECT_EQ(page.scale, 1.0f);
  EXPECT_EQ(page.orientation, 2);
}

}  // namespace
