/*
 * Checks the loupe geometry. loupeTransform places a square quad above the touch point, in
 * fractions of the view. loupeTexCoords gives the texture corners around the touch, mapped through
 * the picture's transform and a factor for padded rows. Both give nothing when there is no area.
 */
#include "engine/view/LoupeGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(LoupeGeometry, LoupeSquareSitsAboveTheTouchPoint) {
  auto transform = Tessera::loupeTransform(100.7f, 300.2f, 320, 480);
  ASSERT_TRUE(transform);
  EXPECT_FLOAT_EQ(transform->translateX, 0.125f);                     // (100 - 60) / 320
  EXPECT_FLOAT_EQ(transform->translateY, static_cast<float>(1.0 - 290.0 / 480));  // ~ 0.3958
  // 0.375 of 320 and 0.25 of 480 are both 120 points, so the quad is square.
  EXPECT_FLOAT_EQ(transform->scaleX, 0.375f);
  EXPECT_FLOAT_EQ(transform->scaleY, 0.25f);
}

TEST(LoupeGeometry, TextureCoordinatesCoverTheSquareAroundTheTouchPoint) {
  const Tessera::QuadTransform identity;
  auto coords = Tessera::loupeTexCoords(100.7f, 300.2f, 320, 480, identity, 1.0);
  ASSERT_TRUE(coords);
  // u spans 40 points on either side of the touch x. v runs from 30 points past the touch y to 50
  // points before it, both unrounded.
  EXPECT_FLOAT_EQ(coords->u[0], (100.7f - 40) / 320);
  EXPECT_FLOAT_EQ(coords->u[1], (100.7f + 40) / 320);
  EXPECT_FLOAT_EQ(coords->u[2], coords->u[1]);
  EXPECT_FLOAT_EQ(coords->u[3], coords->u[0]);
  EXPECT_FLOAT_EQ(coords->v[0], (300.2f + 30) / 480);
  EXPECT_FLOAT_EQ(coords->v[1], coords->v[0]);
  EXPECT_FLOAT_EQ(coords->v[2], (300.2f - 50) / 480);
  EXPECT_FLOAT_EQ(coords->v[3], coords->v[2]);

  // A picture 200 pixels wide in rows of 256: u ends where the picture ends in the texture.
  auto padded = Tessera::loupeTexCoords(100.7f, 300.2f, 320, 480, identity, 200.0 / 256);
  ASSERT_TRUE(padded);
  // The padding factor scales only u; v stays as it is for the unpadded picture.
  EXPECT_FLOAT_EQ(padded->u[1], (100.7f + 40) / 320 * 200 / 256);
  EXPECT_FLOAT_EQ(padded->v[2], coords->v[2]);

  // Through the picture's own transform: the picture at (10, 200) points, one pixel a point.
  const Tessera::QuadTransform frame{10.0f / 320, 1.0f - 320.0f / 480, 200.0f / 320, 120.0f / 480};
  auto placed = Tessera::loupeTexCoords(100.7f, 300.2f, 320, 480, frame, 1.0);
  ASSERT_TRUE(placed);
  // Corners are taken relative to the picture's edges at 10 and 200 points and divided by its size
  // of 200 by 120 points.
  EXPECT_NEAR(placed->u[0], (100.7 - 40 - 10) / 200, 1e-6);
  EXPECT_NEAR(placed->v[0], (300.2 + 30 - 200) / 120, 1e-5);
}

TEST(LoupeGeometry, NoLoupeWithoutArea) {
  // With an x scale of zero the picture has no width, so no point can be mapped into it.
  const Tessera::QuadTransform flat{0, 0, 0, 1};
  EXPECT_FALSE(Tessera::loupeTransform(10, 10, 0, 480));
  EXPECT_FALSE(Tessera::loupeTexCoords(10, 10, 320, 0, Tessera::QuadTransform(), 1.0));
  EXPECT_FALSE(Tessera::loupeTexCoords(10, 10, 320, 480, flat, 1.0));
}

}  // namespace
