// The TesseraView on the OpenGL ES 2 path, in the device's window, with a real controller and the
// Python session peer streaming ffmpeg's H.264: what is presented, stopping and resuming, and a view
// that goes while its display link runs.

#include "binding/TesseraView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "binding/TesseraPageInfo.h"
#include "device/gl/GlContext.h"
#include "device/runloop/DisplayLink.h"
#include "device/ui/Bundle.h"
#include "engine/session/client.h"
#include "tests/binding/BesideThePicture.h"
#include "tests/binding/ControllerRig.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/binding/ViewRig.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {
namespace {

using device::Rect;

// The colour is the grey of `luma`, give or take the codec's and the scaling's rounding.
void expectGrey(const std::array<int, 3>& colour, int luma, const char* where) {
  const int want = greyOf(luma);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour[c], want, 12) << where << " channel " << c << " luma " << luma;
}

class TesseraViewGl : public testing::Test {
 protected:
  void SetUp() override {
    platform = viewPlatform(true);
    if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
    FARVIEW_SKIP_WITHOUT(std::string(platform->supportsGles2() ? "" : "Mesa's OpenGL ES 2 (libgl1-mesa-dri)"));
    HookRecorder::instance().clear();
  }

  Tessera::PlatformiOS* platform = nullptr;
};

TEST_F(TesseraViewGl, PresentsEachPictureOfTheStreamUprightAndStopsAndResumesPresenting) {
  const TwoToneStream stream = twoToneStream("tessera-view-gl.h264", {50, 100, 150}, {200, 160, 110});
  UrlTestPlatform sessionPlatform;
  ControllerRig rig(sessionPlatform, pacedPictures(stream));  // before any context is current here

  auto view = TesseraView::create(Rect(0, 0, 320, 460));
  ASSERT_EQ(view->layer().kind(), device::Layer::Kind::OpenGl);
  ASSERT_TRUE(view->supportsYuv());
  EXPECT_TRUE(view->isMultipleTouchEnabled());
  EXPECT_DOUBLE_EQ(view->contentScaleFactor(), 2.0);
  ViewStage stage(view);
  device::GlContext* context = view->cppView().glContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->width(), 640);  // the layer's storage: bounds times the contents scale
  EXPECT_EQ(context->height(), 920);
  auto page = TesseraPageInfo::pageInfo();
  TestController controller(*platform);
  controller.show(*view, *page);
  controller.setConnection(&rig.connection());
  const ClientHandle client = rig.connection().getClient();
  ASSERT_TRUE(client_is_running(client));
  showWholePicture(*page);
  EXPECT_EQ(&view->currentPage(), page.get());

  for (size_t n = 0; n < stream.top.size(); ++n) {
    if (n > 0) client_command(client, "next");
    ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, n + 1, std::chrono::seconds(30)));
    // Ticks until the new picture is presented (a tick may be skipped to pay for a slow one).
    bool shown = false;
    for (int tick = 0; tick < 60 && !shown; ++tick) {
      stage.tick();
      shown = isGrey(stage.colourAt(160, 60), stream.top[n]);
    }
    EXPECT_TRUE(shown) << "picture " << n;
    expectGrey(stage.colourAt(160, 60), stream.top[n], "top half");
    expectGrey(stage.colourAt(160, 180), stream.bottom[n], "bottom half");
  }
  EXPECT_EQ(client_frame_count(client), 2);

  view->stopRender();
  const uint64_t stopped = context->presentCount();
  stage.driver.wait(0.5);
  EXPECT_EQ(context->presentCount(), stopped);
  view->refresh();  // nothing on this path
  view->startRender();
  // Drawing again sets the surface up anew at its size: until the next tick, the screen still shows
  // the last picture, not a black view.
  expectGrey(stage.colourAt(160, 60), stream.top.back(), "top half, restarted before a tick");
  expectGrey(stage.colourAt(160, 180), stream.bottom.back(), "bottom half, restarted before a tick");
  stage.driver.wait(0.5);
  EXPECT_GT(context->presentCount(), stopped);
  client_command(client, "done");
}

TEST_F(TesseraViewGl, BesideThePictureIsBlackWhateverWasDrawnThereBefore) {
  expectBlackBesideThePicture(*platform, "tessera-view-gl-beside", [](TesseraView*) {});
}

TEST_F(TesseraViewGl, AViewLetGoWhileItsDisplayLinkRunsGetsNoTick) {
  auto view = TesseraView::create(Rect(0, 0, 100, 100));
  ASSERT_TRUE(view->supportsYuv());
  std::weak_ptr<device::DisplayLink> link = view->d().displayLink;
  ASSERT_FALSE(link.expired());
  viewLoop().advance(std::chrono::milliseconds(50));  // the link ticks into the view
  view.reset();
  // The link was invalidated before anything of the view went; nothing ticks into it now.
  if (auto still = link.lock()) {
    EXPECT_FALSE(still->isValid());
  }
  viewLoop().advance(std::chrono::milliseconds(100));
}

TEST_F(TesseraViewGl, TheViewCoreHoldsThePagesItRetainsAndAssertsMisuse) {
  auto view = TesseraView::create(Rect(0, 0, 100, 100));
  auto page = TesseraPageInfo::pageInfo();
  std::weak_ptr<TesseraPageInfo> weak = page;
  Tessera::PageInfo& record = page->cppPageInfo();
  view->cppView().retainPageInfo(&record);
  page.reset();
  ASSERT_FALSE(weak.expired());  // the engine's hold keeps the application's page
  view->setCurrentPage(weak.lock().get());
  EXPECT_EQ(&view->currentPage(), weak.lock().get());
  view->setCurrentPage(nullptr);
  view->cppView().releasePageInfo(&record);
  EXPECT_TRUE(weak.expired());

  EXPECT_EQ(view->cppView().width(), 100);
  // The application's bundle names its launch image; no background without displayBG.
  EXPECT_FALSE(view->displayBG());
  EXPECT_EQ(view->launchImageName(), "Default-Landscape.png");
  EXPECT_FALSE(view->cppView().showBackground());
  EXPECT_DEATH(view->currentPage(), "page != nullptr");
  EXPECT_DEATH(Tessera::glInit(view->cppView()), "m_glContext == nullptr");
  EXPECT_DEATH(Tessera::readGlslFile(platform->bundle(), "vertex"), "npos");
}

TEST_F(TesseraViewGl, ShadersAndLoupePicturesComeFromTheBundle) {
  device::Bundle& bundle = platform->bundle();
  EXPECT_FALSE(Tessera::readGlslFile(bundle, "vertex.glsl").empty());
  EXPECT_EQ(Tessera::readGlslFile(bundle, "missing.glsl"), "");
  Tessera::ViewiOS::Image loupe(bundle, "square_loupe.png");
  ASSERT_GT(loupe.width(), 0);
  ASSERT_NE(loupe.pixels(), nullptr);
  // Premultiplied: no colour channel exceeds its alpha.
  for (int i = 0; i < loupe.width() * loupe.height(); ++i) {
    const uint8_t* p = loupe.pixels() + i * 4;
    ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]);
  }
  Tessera::ViewiOS::Image missing(bundle, "no-such-picture.png");
  EXPECT_EQ(missing.width(), 0);
  EXPECT_EQ(missing.height(), 0);
  EXPECT_EQ(missing.pixels(), nullptr);
}

}  // namespace
}  // namespace farview::test
