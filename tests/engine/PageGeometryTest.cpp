/*
 * Tests the page arithmetic that maps a remote host display onto the client view. fit, reset and
 * zoom choose a source rectangle and scale on a PageInfo. pan splits a drag between the client
 * offset, the source origin, a carried remainder and remote scrolls, and free functions turn pages
 * into whole-number points and viewports. Each call reads a PageGeometry of host, destination and
 * view sizes, and a geometry with a zero or NaN size must leave the page untouched. A clipboard
 * test checks that an encoded argument is cut without breaking an escape or a multi-byte
 * character.
 */
#include "engine/view/PageGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/view/ClipboardCommand.h"

namespace {

using Tessera::PageGeometry;
using Tessera::PageInfo;
using Tessera::Point;

// Used to feed non-finite scales, steps and sizes into each computation.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A 1024×768 host display streamed at 640×960 into a 320×480 point view of 640×960 pixels.
PageGeometry phone() {
  PageGeometry g;
  g.hostWidth = 1024;
  g.hostHeight = 768;
  g.destWidth = 640;
  g.destHeight = 960;
  g.viewWidth = 320;
  g.viewHeight = 480;
  g.viewPixelWidth = 640;
  g.viewPixelHeight = 960;
  return g;
}

// PageInfo(0) sets orientation 0; only the geometry fields are filled in here.
PageInfo page(float srcX, float srcY, float srcWidth, float srcHeight, float scale, float offsetX = 0,
              float offsetY = 0) {
  PageInfo p(0);
  p.srcX = srcX;
  p.srcY = srcY;
  p.srcWidth = srcWidth;
  p.srcHeight = srcHeight;
  p.scale = scale;
  p.clientOffsetX = offsetX;
  p.clientOffsetY = offsetY;
  return p;
}

void expectPage(const PageInfo& p, float srcX, float srcY, float srcWidth, float srcHeight, float scale,
                float offsetX = 0, float offsetY = 0) {
  EXPECT_FLOAT_EQ(p.srcX, srcX);
  EXPECT_FLOAT_EQ(p.srcY, srcY);
  EXPECT_FLOAT_EQ(p.srcWidth, srcWidth);
  EXPECT_FLOAT_EQ(p.srcHeight, srcHeight);
  EXPECT_FLOAT_EQ(p.scale, scale);
  EXPECT_FLOAT_EQ(p.clientOffsetX, offsetX);
  EXPECT_FLOAT_EQ(p.clientOffsetY, offsetY);
}

void expectSame(const PageInfo& a, const PageInfo& b) {
  expectPage(a, b.srcX, b.srcY, b.srcWidth, b.srcHeight, b.scale, b.clientOffsetX, b.clientOffsetY);
}

TEST(PageGeometry, FitFollowsTheViewWidthAndKeepsTheSourceOnTheHostDisplay) {
  PageInfo p = page(500, 100, 0, 0, 0.5f, 7, 9);
  ASSERT_TRUE(phone().fit(p));
  // Trace: the source width is 320 / 0.5 = 640. The height 480 / 0.5 = 960 is cut to the host's
  // 768, so srcY can only be 0, and srcX 500 is pulled back to 1024 − 640 = 384. Offsets 7 and 9
  // pass through.
  expectPage(p, 384, 0, 640, 768, 0.5f, 7, 9);

  // A page scale of 0 or NaN falls on a clamp bound instead of dividing into inf or NaN.
  for (float scale : {0.0f, -1.0f, kNaN}) {
    // The NaN srcX also checks that a non-finite origin is replaced rather than carried into the
    // result.
    PageInfo q = page(kNaN, 10, 0, 0, scale);
    ASSERT_TRUE(phone().fit(q));
    EXPECT_TRUE(std::isfinite(q.scale) && q.scale > 0) << scale;
    EXPECT_TRUE(std::isfinite(q.srcX) && std::isfinite(q.srcWidth) && std::isfinite(q.srcHeight)) << scale;
  }
}

TEST(PageGeometry, ResetShowsTheWholeHostWidthFromTheTopLeft) {
  PageInfo p = page(10, 20, 30, 40, 3, 5, 6);
  ASSERT_TRUE(phone().reset(p));
  // 0.3125 is 320 view points over 1024 host pixels. The height 480 / 0.3125 = 1536 is cut to 768,
  // and both offsets are cleared.
  expectPage(p, 0, 0, 1024, 768, 0.3125f);
}

TEST(PageGeometry, ZoomKeepsTheCentreUntilTheHostDisplayStopsIt) {
  PageInfo p = page(100, 50, 320, 480, 1, 3, 4);
  ASSERT_TRUE(phone().zoom(p, 2));
  // Trace: the new size is 320 / 2 = 160 by 480 / 2 = 240, giving an origin of 260 − 80 = 180 and
  // 290 − 120 = 170.
  expectPage(p, 180, 170, 160, 240, 2, 3, 4);  // centre (260, 290) kept, offsets kept

  PageInfo out = page(100, 50, 320, 480, 1);
  ASSERT_TRUE(phone().zoom(out, 0.1f));
  expectPage(out, 0, 0, 1024, 768, 0.3125f);  // no wider than the host display

  PageInfo edge = page(700, 0, 320, 480, 1);
  ASSERT_TRUE(phone().zoom(edge, 0.5f));
  // Trace: the centre x is 700 + 160 = 860, so a 640-wide source would span 540 to 1180, past
  // 1024, and is moved back to 384; the height of 960 is cut to 768.
  expectPage(edge, 384, 0, 640, 768, 0.5f);  // the centre would put the right edge past the host display
}

TEST(PageGeometry, UnusableScalesAndSizesLeaveThePageAlone) {
  const PageInfo before = page(100, 50, 320, 480, 1, 3, 4);
  for (float scale : {0.0f, -2.0f, kNaN, kInf}) {
    PageInfo p = before;
    EXPECT_FALSE(phone().zoom(p, scale)) << scale;
    expectSame(p, before);
  }
  auto zeroHostWidth = [](PageGeometry& g) { g.hostWidth = 0; };
  auto zeroHostHeight = [](PageGeometry& g) { g.hostHeight = 0; };
  auto zeroViewWidth = [](PageGeometry& g) { g.viewWidth = 0; };
  auto nanViewHeight = [](PageGeometry& g) { g.viewHeight = kNaN; };
  // Unary plus turns each captureless lambda into a plain function pointer, so the braced list has
  // a single element type.
  for (auto spoil : {+zeroHostWidth, +zeroHostHeight, +zeroViewWidth, +nanViewHeight}) {
    PageGeometry g = phone();
    spoil(g);
    PageInfo p = before;
    Point rest{0.25f, 0.5f};
    EXPECT_FALSE(g.isUsable());
    EXPECT_FALSE(g.fit(p));
    EXPECT_FALSE(g.reset(p));
    EXPECT_FALSE(g.zoom(p, 2));
    PageGeometry::PanStep step = g.pan(p, rest, 50, 50);
    EXPECT_EQ(step.scrollX, 0);
    EXPECT_EQ(step.scrollY, 0);
    EXPECT_FALSE(step.sourceMoved);
    expectSame(p, before);
  }
}

TEST(PageGeometry, PanScrollsInsideThePictureThenMovesTheSourceThenScrollsTheRemotePage) {
  struct Case {
    const char* name;
    PageGeometry geometry;
    PageInfo before;
    Point rest;
    float dx, dy;
    int scrollX, scrollY;
    bool sourceMoved;
    float srcX, srcY, offsetX, offsetY;
    Point restAfter;
  };
  // Doubling the destination size gives the client offset room to move, which the first case
  // needs; with phone() the same page at scale 2 has none.
  PageGeometry roomy = phone();
  roomy.destWidth = 1280;
  roomy.destHeight = 1920;
  // Worked numbers: in the roomy case the offsets move against the step, 100 − (−10) = 110 and 100
  // − 10 = 90. Without room the source moves instead, by 10 / 2 = 5 and 5 / 2 = 2.5. At the right
  // edge srcX is already 1024 − 160 = 864, so a one-point step is 0.5 in source units, kept in
  // rest until a second step makes a whole unit to scroll.
  const Case cases[] = {
      {"the client offset absorbs the step", roomy, page(100, 100, 160, 240, 2, 100, 100), {}, -10, 10, 0, 0, false,
       100, 100, 110, 90, {}},
      {"no room left: the source moves by whole view points over the scale", phone(), page(100, 100, 160, 240, 2),
       {}, -10, -5, 0, 0, true, 105, 102.5f, 0, 0, {}},
      {"an overflow below one view point moves nothing", phone(), page(100, 100, 160, 240, 2), {}, -0.5f, 0.9f, 0, 0,
       false, 100, 100, 0, 0, {}},
      {"right edge at scale 2, first pan: half a pixel carried", phone(), page(864, 0, 160, 240, 2), {}, -1, 0, 0, 0,
       false, 864, 0, 0, 0, {0.5f, 0}},
      {"right edge at scale 2, second pan: one pixel of scroll", phone(), page(864, 0, 160, 240, 2), {0.5f, 0}, -1, 0,
       1, 0, false, 864, 0, 0, 0, {0, 0}},
      {"top left edge: the remote page scrolls back", phone(), page(0, 0, 320, 480, 1), {}, 3, 4, -3, -4, false, 0, 0,
       0, 0, {}},
      {"a fractional source origin counts as moved", phone(), page(10.5f, 0, 320, 480, 1), {}, 0, 0, 0, 0, true,
       10.5f, 0, 0, 0, {}},
      {"a non-finite step is ignored", phone(), page(100, 100, 160, 240, 2), {}, kNaN, kInf, 0, 0, false, 100, 100, 0,
       0, {}},
      {"a page scale of 0 pans nothing", phone(), page(100, 100, 160, 240, 0), {}, -10, 0, 0, 0, false, 100, 100, 0,
       0, {}},
      {"a scale too small to divide by pans nothing", phone(), page(100, 100, 160, 240, 1e-45f), {}, -10, 0, 0, 0,
       false, 100, 100, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageInfo p = c.before;
    Point rest = c.rest;
    // A scale of 1e-45 is a float subnormal; dividing a step by it overflows to infinity, which
    // pan must not apply.
    PageGeometry::PanStep step = c.geometry.pan(p, rest, c.dx, c.dy);
    EXPECT_EQ(step.scrollX, c.scrollX);
    EXPECT_EQ(step.scrollY, c.scrollY);
    EXPECT_EQ(step.sourceMoved, c.sourceMoved);
    // In every case size and scale are expected unchanged: pan only moves origins, offsets and the
    // remainder.
    expectPage(p, c.srcX, c.srcY, c.before.srcWidth, c.before.srcHeight, c.before.scale, c.offsetX, c.offsetY);
    EXPECT_FLOAT_EQ(rest.x, c.restAfter.x);
    EXPECT_FLOAT_EQ(rest.y, c.restAfter.y);
  }
}

TEST(PageGeometry, ScrollToTopReachesTheTopAtEveryScale) {
  for (float scale : {0.3125f, 0.5f, 1.0f, 2.0f, 3.7f}) {
    SCOPED_TRACE(scale);
    PageInfo p = page(40, 100.3f, 100, 100, scale, 12, 30.5f);
    Point rest{0.25f, 0.75f};
    // At each scale, srcY and clientOffsetY go to 0 and rest.y is dropped, while the x values
    // stay.
    EXPECT_TRUE(PageGeometry::scrollToTop(p, rest));
    expectPage(p, 40, 0, 100, 100, scale, 12, 0);
    EXPECT_FLOAT_EQ(rest.x, 0.25f);
    EXPECT_FLOAT_EQ(rest.y, 0);
    EXPECT_FALSE(PageGeometry::scrollToTop(p, rest));  // already there: no viewport to send
  }
}

TEST(PageGeometry, PagePointsAndViewportsAreWholeNumbers) {
  Tessera::PagePoint point;
  // Points divide by the scale: 100 / 0.5 = 200 and 200 / 0.5 = 400.
  ASSERT_TRUE(Tessera::pagePointOf(page(0, 0, 640, 960, 0.5f), 100, 200, point));
  EXPECT_EQ(point.x, 200);
  EXPECT_EQ(point.y, 400);
  ASSERT_TRUE(Tessera::pagePointOf(page(10, 20, 640, 960, 2, -40, 4), 19, 1.9f, point));
  EXPECT_EQ(point.x, 0);   // 10 + (-21) / 2 = -0.5, toward zero
  EXPECT_EQ(point.y, 22);  // 20 + 5.9 / 2 = 22.95
  for (float scale : {0.0f, -1.0f, kNaN, kInf}) {
    EXPECT_FALSE(Tessera::pagePointOf(page(0, 0, 640, 960, scale), 1, 1, point)) << scale;
  }

  // Each field is truncated toward zero, NaN becomes 0, and a value beyond int range saturates.
  Tessera::Viewport v = Tessera::viewportOf(page(10.9f, -3.5f, kNaN, 1e12f, 1), 640.7f, 960);
  EXPECT_EQ(v.srcX, 10);
  EXPECT_EQ(v.srcY, -3);
  EXPECT_EQ(v.srcWidth, 0);
  EXPECT_EQ(v.srcHeight, INT_MAX);
  EXPECT_EQ(v.viewWidth, 640);
  EXPECT_EQ(v.viewHeight, 960);

  EXPECT_EQ(Tessera::truncateToInt(-kInf), INT_MIN);
  EXPECT_EQ(Tessera::truncateToInt(-2.7f), -2);
}

TEST(ClipboardCommand, CutsAtTheLimitButNeverInsideAnEscapeOrACharacter) {
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  // 240 encoded characters is the length the cases treat as the limit; the final check ties it to
  // the prefix and COMMAND_TEXT_LIMIT.
  const std::string a(240, 'a');
  // Each %XX escape is three characters, so a two-byte character takes six and a four-byte one
  // twelve. 234 + 6 = 240 fits, while 235 + 6 = 241 does not, and then the whole character is
  // dropped, not just its trailing escape.
  const Case cases[] = {
      {"empty", "", ""},
      {"short text is kept", "a%20b%26c", "a%20b%26c"},
      {"exactly at the limit", a, a},
      {"one character over", a + "b", a},
      {"an escape that would be cut is dropped whole", a.substr(0, 239) + "%20", a.substr(0, 239)},
      {"an escape that fits is kept", a.substr(0, 237) + "%20x", a.substr(0, 237) + "%20"},
      {"a two-byte character that fits", a.substr(0, 234) + "%C3%A9b", a.substr(0, 234) + "%C3%A9"},
      {"a two-byte character is not split", a.substr(0, 235) + "%C3%A9", a.substr(0, 235)},
      {"a four-byte character is not split", a.substr(0, 230) + "%F0%9F%98%80", a.substr(0, 230)},
      {"lower-case escapes count too", a.substr(0, 238) + "%c3%a9", a.substr(0, 238)},
      {"a stray percent sign is one character", a.substr(0, 239) + "%zz", a.substr(0, 239) + "%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cut = Tessera::clipboardCommandArgument(c.encoded);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(std::string(Tessera::CLIPBOARD_COMMAND_PREFIX).size() + cut.size(), Tessera::COMMAND_TEXT_LIMIT);
  }
}

}  // namespace
