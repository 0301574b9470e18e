/*
 * Renders the interface through Screen into RGBA images at scale two (640 by 960 pixels for 320 by
 * 480 points) and checks pixel colours. Cases cover hidden, translucent and clipped views, a dark
 * toolbar's title, OpenGL layers and a landscape snapshot. The painting tests count draw calls to
 * show that requests wait for the driver's next turn and merge into one pass, and that removed
 * views' stores are let go.
 */
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "device/canvas/Canvas.h"
#include "device/gl/GlContext.h"
#include "device/ui/Screen.h"
#include "device/ui/Toolbar.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;

// Plain ints, so EXPECT_NEAR can take differences of channels.
struct Rgb {
  int r, g, b;
};

// The colour at a point of the portrait screen (in points).
Rgb at(const RgbaImage& image, double x, double y, double scale = 2) {
  // Points are scaled and truncated to pixels, e.g. (35, 55) at scale 2 is pixel (70, 110). Only
  // red, green and blue are read.
  const uint8_t* p = image.at(static_cast<int>(x * scale), static_cast<int>(y * scale));
  return {p[0], p[1], p[2]};
}

// A tolerance of 3 covers rounding when colours are blended.
void expectColor(Rgb expected, Rgb actual, const std::string& what, int tolerance = 3) {
  EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
  EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
  EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

std::shared_ptr<View> coloured(Rect frame, Color color) {
  auto view = View::make(frame);
  view->setBackgroundColor(color);
  return view;
}

TEST(Screen, HiddenTranslucentAndClippedViews) {
  UiFixture ui;
  Screen screen(ui.app);
  ui.rootView().setBackgroundColor(Color::white());
  auto hidden = coloured(Rect(10, 10, 50, 50), Color{1, 0, 0, 1});
  hidden->setHidden(true);
  auto translucent = coloured(Rect(100, 10, 50, 50), Color{0, 0, 1, 1});
  translucent->setAlpha(0.5);
  auto clipping = coloured(Rect(200, 10, 40, 40), Color::white());
  clipping->setClipsToBounds(true);
  auto inside = coloured(Rect(0, 0, 100, 100), Color{0, 1, 0, 1});
  clipping->addSubview(inside);
  for (auto& v : {hidden, translucent, clipping}) ui.rootView().addSubview(v);
  const RgbaImage image = screen.render();
  ASSERT_EQ(640, image.width);
  ASSERT_EQ(960, image.height);
  // Root view coordinates are 20 points below the screen's.
  expectColor({255, 255, 255}, at(image, 35, 55), "hidden: not drawn");
  // Blue at alpha 0.5 over white gives about 128, 128, 255.
  expectColor({128, 128, 255}, at(image, 125, 55), "translucent");
  // Point (220, 50) is (220, 30) in the root view, within the 40 by 40 clipping frame at (200,
  // 10). Point (260, 50) lies in the unclipped 100 by 100 green child but outside that frame.
  expectColor({0, 255, 0}, at(image, 220, 50), "inside the clip");
  expectColor({255, 255, 255}, at(image, 260, 50), "outside the clip");
  // Screen y 10 is above the root view, in the status bar (26 is about 0.1 of 255).
  expectColor({26, 26, 26}, at(image, 160, 10), "status bar");
}

TEST(Screen, ABarItemsTitleIsLightOnADarkBar) {
  UiFixture ui;
  Screen screen(ui.app);
  auto toolbar = View::make<Toolbar>(Rect(0, 416, 320, 44));
  toolbar->setBackgroundColor(Color::black());
  toolbar->setItems({std::make_shared<BarButtonItem>("MMMM", BarButtonItem::Style::Plain)});
  ui.rootView().addSubview(toolbar);
  const RgbaImage image = screen.render();
  int light = 0;
  // Rows 872 to 959 are the bar's pixels, root y 416 to 460 shifted 20 points down, times two. The
  // bar is black, so pixels with red above 200 come from the title.
  for (int y = (416 + 20) * 2; y < 480 * 2; ++y) {
    for (int x = 0; x < 640; ++x) light += image.at(x, y)[0] > 200 ? 1 : 0;
  }
  EXPECT_GT(light, 100) << "the title's pixels";
}

TEST(Screen, AnOpenGlPictureAtItsFrameAtScaleTwo) {
  UiFixture ui;
  Screen screen(ui.app);
  ui.rootView().setBackgroundColor(Color::white());
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  auto gl = std::make_shared<View>(Rect(20, 40, 100, 50), Layer::Kind::OpenGl);
  ui.rootView().addSubview(gl);
  // A new OpenGL view takes the screen's scale, so its 100 by 50 frame needs 200 by 100 pixels.
  EXPECT_EQ(2.0, gl->contentScaleFactor());
  ASSERT_TRUE(gl->layer().allocateStorage(*context, static_cast<int>(100 * gl->contentScaleFactor()),
                                          static_cast<int>(50 * gl->contentScaleFactor())));
  EXPECT_EQ(200, context->width());
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The top-left quarter green (GL counts rows from the bottom).
  glEnable(GL_SCISSOR_TEST);
  // GL rows count from the bottom, so rows 50 to 99 and columns 0 to 99 are the top-left quarter
  // of the 200 by 100 picture.
  glScissor(0, 50, 100, 50);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  context->present();
  const RgbaImage image = screen.render();
  // The frame spans x 20 to 120 and screen y 60 to 110, so (30, 65) is 10 by 5 points into it, in
  // the 50 by 25 point top-left quarter. (100, 100) is in its bottom-right part, and the last two
  // points lie just outside.
  expectColor({0, 255, 0}, at(image, 30, 20 + 45), "top-left quarter");
  expectColor({255, 0, 0}, at(image, 100, 20 + 80), "bottom-right");
  expectColor({255, 255, 255}, at(image, 15, 20 + 45), "left of the frame");
  expectColor({255, 255, 255}, at(image, 30, 20 + 95), "below the frame");
  gl->layer().forgetContext(context.get());
}

TEST(Screen, AnOpenGlLayersStorageIsItsBoundsTimesItsContentsScale) {
  UiFixture ui;
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  auto gl = std::make_shared<View>(Rect(0, 0, 100.4, 50), Layer::Kind::OpenGl);
  ui.rootView().addSubview(gl);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  // After setContentScaleFactor(1) the width is 100.4 rounded, 100. A plain view has no OpenGL
  // layer, so it gets no storage.
  EXPECT_EQ(context->width(), 201);  // 200.8 rounded
  EXPECT_EQ(context->height(), 100);
  EXPECT_EQ(gl->layer().glContext(), context.get());
  gl->setContentScaleFactor(1);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  EXPECT_EQ(context->width(), 100);
  auto plain = std::make_shared<View>(Rect(0, 0, 10, 10));
  EXPECT_FALSE(plain->allocateGlStorage(*context));
  gl->layer().forgetContext(context.get());
}

TEST(Screen, ALandscapeSnapshotIsTurnedToTheInterface) {
  UiFixture ui;
  ui.root->allowRotation = true;
  Screen screen(ui.app);
  ui.rootView().setBackgroundColor(Color::white());
  // Turned to landscape, the snapshot is 960 by 640 pixels, laid out as the interface sees it.
  ui.driver.rotate(InterfaceOrientation::LandscapeLeft);
  ui.rootView().addSubview(coloured(Rect(0, 0, 20, 20), Color{1, 0, 0, 1}));
  const std::string path = ::testing::TempDir() + "/farview-landscape.png";
  std::string error;
  ASSERT_TRUE(screen.snapshot(path, &error)) << error;
  RgbaImage image;
  ASSERT_TRUE(loadPng(path, &image, &error)) << error;
  std::filesystem::remove(path);
  ASSERT_EQ(960, image.width);
  ASSERT_EQ(640, image.height);
  expectColor({26, 26, 26}, at(image, 240, 10), "status bar along the top");
  // At (10, 30) the root view's red square shows just below the 20-point status bar.
  expectColor({255, 0, 0}, at(image, 10, 30), "the root view's corner below it");
  expectColor({255, 255, 255}, at(image, 470, 310), "the far corner");
}

// Paints its left half and counts its draws.
class HalfPainter : public View {
 public:
  using View::View;
  // Returning true makes the screen give the view a store and call draw, which fills only its left
  // half blue.
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect&) override {
    ++draws;
    canvas.setFillColor(Color{0, 0, 1, 1});
    canvas.fillRect(Rect(0, 0, canvas.bounds().width / 2, canvas.bounds().height));
  }
  int draws = 0;
};

// Drawing happens only on the driver's turns: two setNeedsDisplay calls bring one draw, and a
// render with nothing pending brings none. A new frame brings another draw.
TEST(Screen, DrawingRequestsCoalesceIntoOnePassPerTurn) {
  UiFixture ui;
  Screen screen(ui.app);
  ui.rootView().setBackgroundColor(Color::white());
  auto painter = View::make<HalfPainter>(Rect(0, 0, 100, 100));
  ui.rootView().addSubview(painter);
  ui.driver.wait(0.05);
  EXPECT_EQ(1, painter->draws);
  painter->setNeedsDisplay();
  painter->setNeedsDisplay();
  EXPECT_EQ(1, painter->draws) << "never inside the request";
  ui.driver.wait(0.05);
  EXPECT_EQ(2, painter->draws);
  const RgbaImage image = screen.render();  // nothing pending: no draw
  EXPECT_EQ(2, painter->draws);
  // Root y 50 lies within the painter, and x 25 is in its drawn left half (0 to 50).
  expectColor({0, 0, 255}, at(image, 25, 70), "drawn half");
  expectColor({255, 255, 255}, at(image, 75, 70), "other half");
  painter->setFrame(Rect(0, 0, 200, 100));  // a resized view is redrawn
  ui.driver.wait(0.05);
  EXPECT_EQ(3, painter->draws);
}

// Views that draw come and go with the screens a person opens and closes: the stores of those gone do
// not pile up between snapshots.
TEST(Screen, TheStoresOfViewsThatAreGoneGoWithoutASnapshot) {
  UiFixture ui;
  Screen screen(ui.app);
  auto kept = View::make<HalfPainter>(Rect(0, 0, 100, 100));
  ui.rootView().addSubview(kept);
  // Each passing painter is drawn once on its turn and removed, and no snapshot is taken in
  // between.
  for (int shown = 0; shown < 20; ++shown) {
    auto passing = View::make<HalfPainter>(Rect(100, 0, 100, 100));
    ui.rootView().addSubview(passing);
    ui.driver.wait(0.05);
    EXPECT_EQ(1, passing->draws);
    passing->removeFromSuperview();
  }
  // Only the kept view's store and at most one other may remain, and the passing views never make
  // the kept one draw again.
  EXPECT_LE(screen.storesKept(), 2u);
  EXPECT_EQ(1, kept->draws);
}

}  // namespace
}  // namespace farview::device
