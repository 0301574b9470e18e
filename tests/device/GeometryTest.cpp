/*
 * Checks rectangle arithmetic and affine transforms. It covers intersection and union with
 * overlapping, disjoint, negative-size and zero-size rectangles, outward rounding, insets and
 * point containment. It then checks how transforms compose, invert and map rectangles. expectNear
 * compares rectangles field by field within 1e-9, for results that pass through sine and cosine.
 */
#include "device/canvas/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace farview::device {
namespace {

void expectNear(const Rect& want, const Rect& got) {
  EXPECT_NEAR(want.x(), got.x(), 1e-9);
  EXPECT_NEAR(want.y(), got.y(), 1e-9);
  EXPECT_NEAR(want.width(), got.width(), 1e-9);
  EXPECT_NEAR(want.height(), got.height(), 1e-9);
}

TEST(Geometry, Rectangles) {
  struct Case {
    Rect a, b, intersection, united;
  };
  for (const Case& k : {Case{Rect(0, 0, 10, 10), Rect(5, 5, 10, 10), Rect(5, 5, 5, 5), Rect(0, 0, 15, 15)},
                        Case{Rect(0, 0, 10, 10), Rect(20, 0, 5, 5), Rect(), Rect(0, 0, 25, 10)},
                        Case{Rect(10, 10, -10, -10), Rect(0, 0, 5, 5), Rect(0, 0, 5, 5), Rect(0, 0, 10, 10)},
                        Case{Rect(0, 0, 10, 10), Rect(3, 3, 0, 0), Rect(), Rect(0, 0, 10, 10)}}) {
    EXPECT_EQ(k.intersection, k.a.intersection(k.b));
    EXPECT_EQ(k.united, k.a.united(k.b));
  }
  // integral rounds outward: x runs 0.5..2.5 and becomes 0..3, y runs 1.5..3.5 and becomes 1..4,
  // giving 3 by 3.
  EXPECT_EQ(Rect(0, 1, 3, 3), Rect(0.5, 1.5, 2, 2).integral());
  EXPECT_EQ(Rect(2, 3, 6, 4), Rect(0, 1, 10, 8).insetBy(2, 2));
  EXPECT_TRUE(Rect(0, 0, 10, 10).contains({0, 0}));
  // The far edge is excluded, so x 10 lies outside a rectangle spanning 0..10.
  EXPECT_FALSE(Rect(0, 0, 10, 10).contains({10, 5}));
}

TEST(Geometry, TransformsComposeAsTheDrawingContextDoes) {
  // translate then rotate: a point is rotated first, then moved.
  const AffineTransform t = AffineTransform::identity().translated(10, 0).rotated(M_PI / 2);
  const Point p = t.apply(Point{1, 0});
  EXPECT_NEAR(10, p.x, 1e-9);
  EXPECT_NEAR(1, p.y, 1e-9);
  const Point back = t.inverted().apply(p);
  EXPECT_NEAR(1, back.x, 1e-9);
  EXPECT_NEAR(0, back.y, 1e-9);
  // A quarter turn of a rectangle: its bounding box.
  expectNear(Rect(-20, 0, 20, 10), AffineTransform::rotation(M_PI / 2).apply(Rect(0, 0, 10, 20)));
  // The translation applied after the scale keeps its own 5 and 6 unscaled.
  EXPECT_EQ((AffineTransform{2, 0, 0, 3, 5, 6}),
            AffineTransform::scaling(2, 3).concat(AffineTransform::translation(5, 6)));
  EXPECT_EQ((AffineTransform{1, 2, 3, 4, 5, 6}), (AffineTransform{1, 2, 3, 4, 5, 6}).concat({}));
  EXPECT_EQ(AffineTransform::scaling(0, 0), AffineTransform::scaling(0, 0).inverted());  // singular: unchanged
}

}  // namespace
}  // namespace farview::device
