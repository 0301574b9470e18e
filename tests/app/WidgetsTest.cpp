/*
 * These tests cover the app's custom widgets by placing each one in a UI fixture, driving touches
 * through its input driver and reading back either layer properties or pixels from a rendered
 * screen. The arrow pad splits its width into four zones, each with its own key and image; it
 * reports presses and releases to a receiver and goes back to its rest image when a touch ends.
 * The gradient and blue gradient buttons, the panel and the two toolbars are checked by sampling
 * rendered colours at chosen points against values worked out from their gradients.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/widgets/ArrowPad.h"
#include "app/widgets/BNRView.h"
#include "app/widgets/BlueGradientButton.h"
#include "app/widgets/GradientButton.h"
#include "app/widgets/Toolbar.h"
#include "app/widgets/ToolbarExtension.h"
#include "device/canvas/Canvas.h"
#include "device/ui/Bundle.h"
#include "device/ui/Screen.h"
#include "tests/device/UiTestSupport.h"

namespace {

using farview::device::Color;
using farview::device::InputDriver;
using farview::device::Point;
using farview::device::Rect;
using farview::device::RgbaImage;
using farview::device::Screen;
using farview::device::View;
using farview::device::test::UiFixture;
using Log = std::vector<std::string>;

// Plain ints let EXPECT_NEAR compare the channels with a tolerance.
struct Rgba {
  int r, g, b, a;
};

// The colour at a point of the portrait screen (in points, scale 2).
Rgba at(const RgbaImage& image, Point screen) {
  // The screen renders at scale 2, so the point (10, 20) reads the pixel (20, 40); fractional
  // points are truncated.
  const uint8_t* p = image.at(static_cast<int>(screen.x * 2), static_cast<int>(screen.y * 2));
  return {p[0], p[1], p[2], p[3]};
}

// The colour at a point of `view` (its own coordinates).
Rgba at(const RgbaImage& image, View& view, double x, double y) {
  // The view's coordinates are mapped to screen points first, so samples follow the view wherever
  // it sits on the screen.
  return at(image, InputDriver::screenPoint(view, Point{x, y}));
}

// Alpha is not compared; samples come from an opaque render.
void expectColor(Rgba expected, Rgba actual, const std::string& what, int tolerance = 4) {
  EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
  EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
  EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

// Records the arrow keys the pad presses and releases, as the main screen would receive them.
class KeyRecorder : public ArrowKeyReceiver {
 public:
  // Scancodes are logged in decimal, so 0x4B is logged as "down 75".
  void arrowDown(int scancode) override { log.push_back("down " + std::to_string(scancode)); }
  void arrowUp(int scancode) override { log.push_back("up " + std::to_string(scancode)); }
  Log log;
};

// The pad sits at (20, 100) and is 40 points high on a white root view, with a KeyRecorder as its
// receiver.
struct PadRig {
  PadRig(double width = 100) {
    ui.rootView().setBackgroundColor(Color::white());
    pad = View::make<arrowButton>(Rect(20, 100, width, 40));
    pad->setViewController(keys);
    ui.rootView().addSubview(pad);
  }
  // The default y of 20 is the pad's vertical middle.
  Point at(double x, double y = 20) { return InputDriver::screenPoint(*pad, Point{x, y}); }
  bool showsImage(const std::string& name) {
    // Compares the pad's current image with the bundle's image of that name.
    return pad->image() == farview::device::Bundle::main().imageNamed(name);
  }
  UiFixture ui;
  std::shared_ptr<KeyRecorder> keys = std::make_shared<KeyRecorder>();
  std::shared_ptr<arrowButton> pad;
};

// A 100-point pad has four 25-point zones. x = 24.9 is still in the first zone (0x4B), and 25
// starts the second (0x48). Points at x = 100 and at x = -30 give no key and leave the image set
// by the 99.9 case, arrows4.
TEST(ArrowPad, ZonesOfAHundredPointPad) {
  PadRig rig;
  ASSERT_TRUE(rig.pad->image());
  const struct {
    double x;
    int key;
    const char* image;
  } cases[] = {{0, 0x4B, "arrows1.png"},  {24.9, 0x4B, "arrows1.png"}, {25, 0x48, "arrows2.png"},
               {50, 0x50, "arrows3.png"}, {99.9, 0x4D, "arrows4.png"}, {100, 0, "arrows4.png"},
               {-30, 0, "arrows4.png"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.key, rig.pad->key_from_location(Point{c.x, 5})) << c.x;
    EXPECT_TRUE(rig.showsImage(c.image)) << c.x;
  }
}

// Each case uses a new rig with multiple touch enabled, so a second finger really does reach the
// pad.
TEST(ArrowPad, TouchSequencesPressAndReleaseInPairs) {
  const struct {
    const char* name;
    std::function<void(PadRig&)> act;
    Log expected;
  } cases[] = {
      {"tap left", [](PadRig& r) { r.ui.driver.tap(r.at(10)); }, {"down 75", "up 75"}},
      {"slide left to up",
       [](PadRig& r) {
         r.ui.driver.down({{0, r.at(10)}});
         r.ui.driver.move({{0, r.at(30)}});
         r.ui.driver.up({{0, r.at(30)}});
       },
       {"down 75", "up 75", "down 72", "up 72"}},
      {"slide onto the edge strip",
       [](PadRig& r) {
         r.ui.driver.down({{0, r.at(90)}});
         r.ui.driver.move({{0, r.at(100)}});
         r.ui.driver.up({{0, r.at(100)}});
       },
       {"down 77", "up 77"}},
      {"slide out and back in",
       [](PadRig& r) {
         r.ui.driver.down({{0, r.at(60)}});
         r.ui.driver.move({{0, r.at(60, -30)}});
         r.ui.driver.move({{0, r.at(60)}});
         r.ui.driver.up({{0, r.at(60)}});
       },
       {"down 80", "up 80", "down 80", "up 80"}},
      {"second finger ignored, its lift too",
       [](PadRig& r) {
         r.ui.driver.down({{0, r.at(10)}});
         r.ui.driver.down({{0, r.at(10)}, {1, r.at(80)}});
         r.ui.driver.move({{0, r.at(10)}, {1, r.at(30)}});
         r.ui.driver.up({{1, r.at(30)}});
         r.ui.driver.up({{0, r.at(10)}});
       },
       {"down 75", "up 75"}},
      {"cancelled", [](PadRig& r) {
         r.ui.driver.down({{0, r.at(30)}});
         r.ui.driver.cancelTouches();
       },
       {"down 72", "up 72"}},
  };
  for (const auto& c : cases) {
    PadRig rig;
    rig.pad->setMultipleTouchEnabled(true);
    c.act(rig);
    // Every sequence ends with no key held and the rest image shown.
    EXPECT_EQ(c.expected, rig.keys->log) << c.name;
    EXPECT_EQ(0, rig.pad->lastKeyTouched()) << c.name;
    EXPECT_TRUE(rig.showsImage("arrows.png")) << c.name;
  }
}

TEST(ArrowPad, SlidingOutShowsThePadAtRestAndReleasesOnlyWhatIsHeld) {
  PadRig rig;
  rig.ui.driver.down({{0, rig.at(10)}});
  rig.ui.driver.move({{0, rig.at(10, -30)}});
  // Sliding out releases the key and shows the rest image while the finger stays down.
  EXPECT_TRUE(rig.showsImage("arrows.png"));
  EXPECT_EQ((Log{"down 75", "up 75"}), rig.keys->log);
  rig.ui.driver.move({{0, rig.at(10, -40)}});
  rig.ui.driver.move({{0, rig.at(10)}});
  // Coming back over zone 1 presses 75 again and shows its image.
  EXPECT_TRUE(rig.showsImage("arrows1.png"));
  rig.ui.driver.move({{0, rig.at(10, 60)}});
  EXPECT_TRUE(rig.showsImage("arrows.png"));
  rig.ui.driver.up({{0, rig.at(10, 60)}});
  // Lifting outside the pad adds no event, because the earlier slide out already released the key.
  EXPECT_EQ((Log{"down 75", "up 75", "down 75", "up 75"}), rig.keys->log);
}

TEST(ArrowPad, NarrowPadsGiveNoKeyAndAGoneScreenIsNotCalled) {
  // Every width here below 3 gives no key at x = 0, and a tap presses nothing.
  for (double width : {0.0, 0.25, 0.5, 1.0, 2.0, 2.9}) {
    PadRig rig(width);
    EXPECT_EQ(0, rig.pad->key_from_location(Point{0, 0})) << width;
    rig.ui.driver.tap(rig.at(0, 1));
    EXPECT_TRUE(rig.keys->log.empty()) << width;
  }
  EXPECT_EQ(0x4B, PadRig(3).pad->key_from_location(Point{0, 0}));
  PadRig rig;
  rig.ui.driver.down({{0, rig.at(10)}});
  // The recorder is released while 75 is held; the lift must still leave no key held.
  rig.keys.reset();  // the screen goes while an arrow is held
  rig.ui.driver.up({{0, rig.at(10)}});
  EXPECT_EQ(0, rig.pad->lastKeyTouched());
}

// At 160 points each zone is 40 wide. Each sample is taken 15 points left of a zone's centre,
// beside its arrow.
TEST(ArrowPad, EachHeldZoneShowsItsImage) {
  PadRig rig(160);
  Screen screen(rig.ui.app);
  const double centres[] = {20, 60, 100, 140};
  for (int zone = 0; zone < 4; ++zone) {
    rig.ui.driver.down({{0, rig.at(centres[zone])}});
    const RgbaImage image = screen.render();
    for (int other = 0; other < 4; ++other) {
      // The key's body beside its arrow: lit blue when held, dark otherwise.
      const Rgba pixel = at(image, *rig.pad, centres[other] - 15, 20);
      if (other == zone) {
        expectColor({64, 115, 217, 255}, pixel, "held zone " + std::to_string(zone));
      } else {
        expectColor({46, 48, 56, 255}, pixel, "zone " + std::to_string(other) + " at rest");
      }
    }
    rig.ui.driver.up({{0, rig.at(centres[zone])}});
  }
}

TEST(GradientButton, GreyExampleAtRestAndPressed) {
  UiFixture ui;
  auto button = View::make<GradientButton>(Rect(50, 100, 100, 40));
  button->setBackgroundColor(Color{0.5, 0.5, 0.5, 1});
  // buttonUp sets the rest gradient before the button is first shown.
  button->buttonUp();
  ui.rootView().addSubview(button);
  auto expectColors = [&](std::vector<Color> expected, const std::string& what) {
    const auto& colors = button->gradientLayer().colors;
    ASSERT_EQ(3u, colors.size()) << what;
    for (int i = 0; i < 3; ++i) {
      // The background is grey, so checking red covers green and blue too; alpha is scaled along
      // with the colour.
      EXPECT_NEAR(expected[i].red, colors[i].red, 1e-6) << what << " " << i;
      EXPECT_NEAR(expected[i].alpha, colors[i].alpha, 1e-6) << what << " " << i;
    }
    EXPECT_EQ((std::vector<double>{0.3, 0.6, 1.0}), button->gradientLayer().locations) << what;
  };
  // At rest the stops are 1.14, 1 and 0.95 times the background (0.5 × 1.14 = 0.57); pressed they
  // are 0.81, 1 and 0.9 times it.
  expectColors({{0.57, 0.57, 0.57, 1.14}, {0.5, 0.5, 0.5, 1}, {0.475, 0.475, 0.475, 0.95}}, "rest");
  EXPECT_EQ(8, button->layer().cornerRadius);
  EXPECT_EQ(1, button->layer().borderWidth);
  EXPECT_TRUE(button->layer().masksToBounds);

  Screen screen(ui.app);
  ui.driver.down({{0, InputDriver::screenCenter(*button)}});
  expectColors({{0.405, 0.405, 0.405, 0.81}, {0.5, 0.5, 0.5, 1}, {0.45, 0.45, 0.45, 0.9}}, "pressed");
  // A cancelled touch keeps the pressed look until the next touch ends.
  ui.driver.cancelTouches();
  expectColors({{0.405, 0.405, 0.405, 0.81}, {0.5, 0.5, 0.5, 1}, {0.45, 0.45, 0.45, 0.9}}, "cancelled");
  ui.driver.tap(*button);
  expectColors({{0.57, 0.57, 0.57, 1.14}, {0.5, 0.5, 0.5, 1}, {0.475, 0.475, 0.475, 0.95}}, "after a tap");

  ui.rootView().setBackgroundColor(Color::white());
  const RgbaImage image = screen.render();
  // y = 6 is 0.15 of the height, inside the first 0.3, where the first colour is solid: 0.57 × 255
  // ≈ 145.
  expectColor({145, 145, 145, 255}, at(image, *button, 50, 6), "solid first colour near the top");
  // 37.5 points is just above the 1-point bottom border, close to the last stop: 0.475 × 255 ≈
  // 121.
  expectColor({122, 122, 122, 255}, at(image, *button, 50, 37.5), "nearly the last colour above the bottom border");
}

TEST(GradientButton, WithoutABackgroundItDrawsClear) {
  UiFixture ui;
  auto button = View::make<GradientButton>(Rect(50, 100, 100, 40));
  ui.rootView().addSubview(button);
  // Without a background colour every stop has alpha 0, whether the button is at rest or pressed.
  for (const Color& c : button->gradientLayer().colors) EXPECT_EQ(0, c.alpha);
  ui.driver.tap(*button);
  for (const Color& c : button->gradientLayer().colors) EXPECT_EQ(0, c.alpha);
}

TEST(BlueGradientButton, RestAndPressedGradients) {
  UiFixture ui;
  ui.rootView().setBackgroundColor(Color::white());
  auto button = View::make<BlueGradientButton>(Rect(50, 100, 120, 40));
  ui.rootView().addSubview(button);
  Screen screen(ui.app);
  RgbaImage image = screen.render();
  // Location 0 is the bottom edge, 1 the top edge.
  expectColor({68, 78, 102, 255}, at(image, *button, 60, 37), "rest, bottom", 8);
  // The tolerances are wider at the edges, where the gradient changes fastest.
  expectColor({205, 209, 219, 255}, at(image, *button, 60, 1), "rest, top", 12);
  // The corner pixel shows the white root view because the button's corners are rounded.
  expectColor({255, 255, 255, 255}, at(image, *button, 0.5, 0.5), "outside the rounded corner");

  ui.driver.down({{0, InputDriver::screenCenter(*button)}});
  image = screen.render();
  expectColor({5, 6, 8, 255}, at(image, *button, 60, 37), "pressed, bottom", 12);
  // Sliding far off unhighlights the button: redrawn with the normal gradient.
  ui.driver.move({{0, Point{110, 400}}});
  image = screen.render();
  expectColor({68, 78, 102, 255}, at(image, *button, 60, 37), "slid off, bottom", 8);
  ui.driver.up({{0, Point{110, 400}}});
}

TEST(Widgets, TinyWidthsDrawAndTakeTouchesCleanly) {
  // Nothing is asserted: the test passes if rendering and tapping finish for widths down to zero.
  for (double width : {0.0, 0.25, 0.5, 1.0, 2.0, 3.0}) {
    UiFixture ui;
    auto blue = View::make<BlueGradientButton>(Rect(10, 100, width, 30));
    auto grad = View::make<GradientButton>(Rect(10, 200, width, 30));
    auto panel = View::make<BNRView>(Rect(10, 300, width, 30));
    auto bar = View::make<Toolbar>(Rect(10, 400, width, 30));
    for (auto v : std::vector<std::shared_ptr<View>>{blue, grad, panel, bar}) ui.rootView().addSubview(v);
    Screen screen(ui.app);
    screen.render();
    ui.driver.tap(Point{10, 101});
    ui.driver.tap(Point{10, 201});
    screen.render();
  }
}

TEST(BNRView, RimGlowAndClearCorner) {
  UiFixture ui;
  // A red root view makes any pixel the panel leaves unpainted show as red.
  ui.rootView().setBackgroundColor(Color{1, 0, 0, 1});
  auto panel = View::make<BNRView>(Rect(20, 100, 200, 100));
  ui.rootView().addSubview(panel);
  Screen screen(ui.app);
  const RgbaImage image = screen.render();
  // Glow centre: (0, 0, 0.5, 0.3) over the white fill.
  expectColor({179, 179, 217, 255}, at(image, *panel, 100, 50), "glow centre");
  expectColor({255, 255, 255, 255}, at(image, *panel, 100, 0.5), "white rim at the top");
  expectColor({255, 0, 0, 255}, at(image, *panel, 0.5, 0.5), "clear outside the corner");
  EXPECT_EQ(0.5, panel->layer().shadowOpacity);
  EXPECT_EQ(2, panel->layer().shadowRadius);
}

TEST(Toolbar, GlossOverTheUpperHalfAndEdgeLines) {
  UiFixture ui;
  ui.rootView().setBackgroundColor(Color::black());
  auto bar = View::make<Toolbar>(Rect(0, 200, 320, 44));
  ui.rootView().addSubview(bar);
  Screen screen(ui.app);
  const RgbaImage image = screen.render();
  expectColor({213, 213, 213, 255}, at(image, *bar, 160, 0.2), "top line over the gloss");
  // A quarter of the height is halfway down the gloss: alpha (0.35 + 0.06) / 2.
  expectColor({52, 52, 52, 255}, at(image, *bar, 160, 11), "gloss at a quarter height", 6);
  expectColor({0, 0, 0, 255}, at(image, *bar, 160, 30), "untouched below the middle");
  expectColor({0, 0, 0, 255}, at(image, *bar, 160, 43.5), "bottom line (black over black)");
  ui.rootView().setBackgroundColor(Color::white());
  const RgbaImage light = screen.render();
  // Over a white root view the bottom line shows as mid grey.
  expectColor({128, 128, 128, 255}, at(light, *bar, 160, 43.5), "bottom line");
}

TEST(Toolbar, TransparentToolbarPaintsNothingButItsItems) {
  UiFixture ui;
  ui.rootView().setBackgroundColor(Color{0, 1, 0, 1});
  // This is the device library's Toolbar, not the app's Toolbar.
  auto bar = View::make<farview::device::Toolbar>(Rect(0, 200, 320, 44));
  bar->setBackgroundColor(Color{0.2, 0.2, 0.2, 1});
  ui.rootView().addSubview(bar);
  setTransparent(*bar);
  Screen screen(ui.app);
  // The bar's own grey background does not show: the green root view is visible through it.
  expectColor({0, 255, 0, 255}, at(screen.render(), *bar, 300, 20), "through the bar");
}

}  // namespace
