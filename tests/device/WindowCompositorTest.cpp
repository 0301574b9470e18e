// The device's screen in a window's pixels: where it lies at any size and orientation, what a position
// there touches, and what is drawn again after a change (only that, and nothing while nothing changes).
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "device/canvas/Canvas.h"
#include "device/gl/GlContext.h"
#include "device/present/ScreenFit.h"
#include "device/present/WindowCompositor.h"
#include "device/ui/Screen.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;

// Window pixels as a desktop window holds them: X R G B words.
struct WindowPixels {
  WindowPixels(int width, int height) : width(width), height(height), words(static_cast<std::size_t>(width) * height) {}
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words.data()); }
  std::uint32_t at(int x, int y) const { return words[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
  int width;
  int height;
  std::vector<std::uint32_t> words;
};

std::uint32_t rgbOf(const Color& c) {
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
  return (byte(c.red) << 16) | (byte(c.green) << 8) | byte(c.blue);
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

std::shared_ptr<View> coloured(Rect frame, Color color) {
  auto view = View::make(frame);
  view->setBackgroundColor(color);
  return view;
}

TEST(ScreenFit, AWindowTakesTheLargestSizeThatFitsUpToTheScreensOwn) {
  struct Case {
    Size picture, area;
    double maxZoom;
    Size fitted;
  };
  for (const Case& c : {
           Case{{640, 960}, {1366, 768}, 1, {512, 768}},    // the phone on a laptop's screen
           Case{{960, 640}, {1366, 768}, 1, {960, 640}},    // turned, it fits whole
           Case{{768, 1024}, {1366, 768}, 1, {576, 768}},   // the pad
           Case{{640, 1136}, {1366, 768}, 1, {432, 768}},   // the tall phone, to whole pixels
           Case{{640, 960}, {2560, 1440}, 1, {640, 960}},   // never above the screen's own pixels
           Case{{960, 640}, {1366, 768}, 0.8, {768, 512}},  // a window a person made smaller stays so
       }) {
    EXPECT_EQ(c.fitted, ScreenFit::fitted(c.picture, c.area, c.maxZoom))
        << c.picture.width << "x" << c.picture.height << " in " << c.area.width << "x" << c.area.height;
  }
}

// At every size and orientation, each window pixel shows the view that a click on it touches: the
// screen's top-left corner in the interface is the window picture's, and the border is black.
TEST(WindowCompositor, EveryPixelShowsTheViewThatAClickThereTouches) {
  struct Case {
    int width, height;
    InterfaceOrientation orientation;
  };
  for (const Case& c : {Case{640, 960, InterfaceOrientation::Portrait}, Case{512, 768, InterfaceOrientation::Portrait},
                        Case{300, 700, InterfaceOrientation::Portrait},
                        Case{768, 512, InterfaceOrientation::LandscapeLeft},
                        Case{1000, 500, InterfaceOrientation::LandscapeRight},
                        Case{256, 384, InterfaceOrientation::PortraitUpsideDown}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " turned " +
                 std::to_string(static_cast<int>(c.orientation)));
    UiFixture ui;
    ui.rootView().setBackgroundColor(Color{1, 1, 1, 1});
    // A corner block in the interface's top-left, and a row of blocks of their own colours.
    ui.rootView().addSubview(coloured(Rect(0, 0, 60, 40), Color{1, 0, 0, 1}));
    for (int i = 0; i < 4; ++i) {
      ui.rootView().addSubview(
          coloured(Rect(20 + 70 * i, 100 + 30 * i, 50, 120), Color{0, 0.25 * (i + 1), 1 - 0.2 * i, 1}));
    }
    ui.driver.rotate(c.orientation);
    Screen screen(ui.app);
    WindowCompositor compositor(ui.app, screen);
    WindowPixels window(c.width, c.height);
    compositor.setTarget(window.data(), c.width, c.height, c.width * 4);
    ASSERT_FALSE(compositor.update().empty());
    const ScreenFit& fit = compositor.fit();

    // The interface's top-left corner (below the status bar) is red in the picture's top-left part.
    const Point corner = fit.windowPoint(ui.rootView().convertPointTo(Point{5, 5}, nullptr));
    EXPECT_NEAR(fit.picture().x(), corner.x - 5 * fit.zoom() * 2, 1);
    EXPECT_EQ(0xFF0000u, window.at(static_cast<int>(corner.x), static_cast<int>(corner.y)));

    int compared = 0;
    for (int y = 0; y < c.height; y += 5) {
      for (int x = 0; x < c.width; x += 5) {
        Point p;
        if (!fit.screenPointOfPixel(x, y, &p)) {
          if (!fit.picture().insetBy(-1, -1).contains(Point{x + 0.5, y + 0.5})) {
            ASSERT_EQ(0u, window.at(x, y)) << "border at " << x << ", " << y;
          }
          continue;
        }
        // Away from the edges between views (the filter blends across them).
        const double reach = 2 / (fit.zoom() * 2) + 0.5;
        View* hit = ui.app.window().hitTest(p);
        ASSERT_NE(nullptr, hit);
        bool same = true;
        for (Point d : {Point{-reach, -reach}, Point{reach, -reach}, Point{-reach, reach}, Point{reach, reach}}) {
          same = same && ui.app.window().hitTest(Point{p.x + d.x, p.y + d.y}) == hit;
        }
        if (!same || !hit->backgroundColor() || ui.app.statusBarFrame().insetBy(-reach, -reach).contains(p)) continue;
        ++compared;
        ASSERT_TRUE(near(rgbOf(*hit->backgroundColor()), window.at(x, y), 2))
            << "pixel " << x << ", " << y << " shows " << std::hex << window.at(x, y) << " at point (" << p.x << ", "
            << p.y << ")";
      }
    }
    EXPECT_GT(compared, c.width * c.height / 25 / 2);
  }
}

// The screen of the test below in a window of that size.
void drawnOnlyWhereChanged(int width, int height) {
  UiFixture ui;
  ui.rootView().setBackgroundColor(Color{1, 1, 1, 1});
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  const Rect pictureFrame(40, 120, 200, 100);  // in the root view, below the status bar
  auto gl = std::make_shared<View>(pictureFrame, Layer::Kind::OpenGl);
  ui.rootView().addSubview(gl);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  auto present = [&](float r, float g, float b) {
    ASSERT_TRUE(context->makeCurrent());
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    context->present();
  };
  present(0, 0, 1);
  auto moving = coloured(Rect(250, 300, 40, 40), Color{1, 0, 0, 1});
  ui.rootView().addSubview(moving);
  ui.driver.settle();

  Screen screen(ui.app);
  WindowCompositor compositor(ui.app, screen);
  WindowPixels window(width, height);
  compositor.setTarget(window.data(), width, height, width * 4);
  const std::vector<PixelRect> all{PixelRect{0, 0, width, height}};
  EXPECT_EQ(all, compositor.update()) << "all at first";
  const std::uint64_t composited = compositor.regionsComposited();

  // Time passes, the screen stays: nothing is composited or drawn.
  ui.driver.settle();
  EXPECT_TRUE(compositor.update().empty());
  EXPECT_EQ(composited, compositor.regionsComposited());

  // A new picture: only the window pixels of its view change, and they show it.
  const std::vector<std::uint32_t> before = window.words;
  present(0, 1, 0);
  const std::vector<PixelRect> drawn = compositor.update();
  ASSERT_FALSE(drawn.empty());
  const Rect onScreen = gl->convertRectTo(gl->bounds(), nullptr);
  const PixelRect region = compositor.fit().windowPixels(onScreen, std::ceil(1 / compositor.fit().zoom()) + 1);
  for (const PixelRect& r : drawn) {
    EXPECT_GE(r.x, region.x);
    EXPECT_GE(r.y, region.y);
    EXPECT_LE(r.x + r.width, region.x + region.width);
    EXPECT_LE(r.y + r.height, region.y + region.height);
  }
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      const bool inside = x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height;
      if (!inside) {
        ASSERT_EQ(before[y * window.width + x], window.words[y * window.width + x]) << x << ", " << y;
      }
    }
  }
  const Point middle = compositor.fit().windowPoint(Point{onScreen.midX(), onScreen.midY()});
  EXPECT_EQ(0x00FF00u, window.at(static_cast<int>(middle.x), static_cast<int>(middle.y)));

  // The same picture drawn again (as a view that redraws at every display tick does) is nothing new.
  present(0, 1, 0);
  EXPECT_TRUE(compositor.update().empty());

  // A view moved: its old and new places are drawn again, and the window is what a fresh one shows.
  moving->setFrame(Rect(250, 360, 40, 40));
  EXPECT_FALSE(compositor.update().empty());
  Screen freshScreen(ui.app);
  WindowCompositor fresh(ui.app, freshScreen);
  WindowPixels whole(width, height);
  fresh.setTarget(whole.data(), width, height, width * 4);
  fresh.update();
  EXPECT_TRUE(window.words == whole.words) << "the window drawn in parts differs from one drawn whole";
  gl->layer().forgetContext(context.get());
}

TEST(WindowCompositor, NothingIsDrawnWhileNothingChangesAndANewPictureOnlyInItsRegion) {
  // At the screen's own pixels (composited straight into the window), at a zoom where the window
  // filters between neighbouring pixels, and at one where it averages many.
  for (const Size size : {Size{640, 960}, Size{512, 768}, Size{200, 300}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    drawnOnlyWhereChanged(static_cast<int>(size.width), static_cast<int>(size.height));
  }
}

// A view that says it is opaque and paints over its old content, as the remote picture on the canvas
// path does: it hides what is below it (black where it never painted), and a new painting redraws only
// the part it painted.
class StripePainter : public View {
 public:
  explicit StripePainter(Rect frame) : View(frame) {
    setClearsBeforeDrawing(false);
    setOpaque(true);
  }
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect&) override {
    canvas.setFillColor(color);
    canvas.fillRect(stripe);
  }
  Color color{0, 0, 1, 1};
  Rect stripe{0, 0, 100, 30};
};

TEST(WindowCompositor, AnOpaqueViewPaintingOverItsContentRedrawsOnlyWhatItPainted) {
  for (const Size size : {Size{640, 960}, Size{512, 768}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    UiFixture ui;
    Screen screen(ui.app);
    ui.rootView().setBackgroundColor(Color{1, 1, 1, 1});
    ui.rootView().addSubview(coloured(Rect(10, 100, 300, 200), Color{1, 0, 0, 1}));
    auto painter = View::make<StripePainter>(Rect(20, 120, 200, 150));
    ui.rootView().addSubview(painter);
    ui.driver.settle();
    WindowCompositor compositor(ui.app, screen);
    WindowPixels window(width, height);
    compositor.setTarget(window.data(), width, height, width * 4);
    ASSERT_FALSE(compositor.update().empty());
    const ScreenFit& fit = compositor.fit();
    auto pixelAt = [&](Point local) {
      const Point p = fit.windowPoint(painter->convertPointTo(local, nullptr));
      return window.at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    EXPECT_EQ(0x0000FFu, pixelAt(Point{50, 15})) << "the stripe";
    EXPECT_EQ(0x000000u, pixelAt(Point{150, 100})) << "never painted: black, not the red below";

    painter->stripe = Rect(0, 60, 100, 30);
    painter->color = Color{0, 1, 0, 1};
    painter->setNeedsDisplay();
    const std::vector<PixelRect> drawn = compositor.update();
    ASSERT_FALSE(drawn.empty());
    const PixelRect region = fit.windowPixels(painter->convertRectTo(painter->stripe, nullptr),
                                              std::ceil(1 / fit.zoom()) + 1);
    for (const PixelRect& r : drawn) {
      EXPECT_GE(r.x, region.x);
      EXPECT_GE(r.y, region.y);
      EXPECT_LE(r.x + r.width, region.x + region.width);
      EXPECT_LE(r.y + r.height, region.y + region.height);
    }
    EXPECT_EQ(0x00FF00u, pixelAt(Point{50, 75})) << "the new stripe";
    EXPECT_EQ(0x0000FFu, pixelAt(Point{50, 15})) << "the old one stays";
    EXPECT_EQ(0x000000u, pixelAt(Point{150, 100}));
  }
}

}  // namespace
}  // namespace farview::device
