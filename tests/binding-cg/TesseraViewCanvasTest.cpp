// The TesseraView on a device without OpenGL ES 2 (the whole process says so, hence a binary of its
// own): the decoder makes RGB pictures, its thread's refresh hook calls `refresh`, and the view draws
// the newest picture, the loupe and the launch-image background on the device's canvas.

#include "binding/TesseraView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>

#include "binding/CanvasFrameLayout.h"
#include "binding/TesseraPageInfo.h"
#include "device/gl/RgbaImage.h"
#include "device/ui/Bundle.h"
#include "device/ui/ImageView.h"
#include "engine/session/client.h"
#include "tests/binding/BesideThePicture.h"
#include "tests/binding/ControllerRig.h"
#include "tests/binding/ViewRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {
namespace {

using device::Rect;

MATCHER_P(GreyOf, luma, "the grey of luma " + testing::PrintToString(luma)) { return isGrey(arg, luma); }

// The recorded refresh hook calls `refresh` of the view it is given, as the view controller's hook
// will; the view is taken away under the lock before it goes.
class RefreshTarget {
 public:
  RefreshTarget() { install(); }
  // Into the hook record (clearing the record takes it out). Before any session runs.
  void install() {
    HookRecorder::instance().onCall = [this](const HookCall& call) {
      if (call.kind != HookCall::RefreshView) return;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_view != nullptr) m_view->refresh();
    };
  }
  ~RefreshTarget() {
    set(nullptr);
    HookRecorder::instance().onCall = nullptr;
  }
  void set(TesseraView* view) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_view = view;
  }

 private:
  std::mutex m_mutex;
  TesseraView* m_view = nullptr;  // guarded by m_mutex
};

class TesseraViewCanvas : public testing::Test {
 protected:
  void SetUp() override {
    platform = viewPlatform(false);
    if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
    HookRecorder::instance().clear();
    refresh.install();
  }
  void TearDown() override { HookRecorder::instance().clear(); }

  // Lets the stage run until the view shows `luma` on top and `bottomLuma` below (a redraw follows each
  // refresh on the main loop).
  bool shows(ViewStage& stage, int topLuma, int bottomLuma) {
    for (int turn = 0; turn < 40; ++turn) {
      stage.driver.wait(device::InputDriver::kStepSeconds);
      if (isGrey(stage.colourAt(160, 60), topLuma) && isGrey(stage.colourAt(160, 180), bottomLuma)) return true;
    }
    return false;
  }

  Tessera::PlatformiOS* platform = nullptr;
  RefreshTarget refresh;
};

TEST_F(TesseraViewCanvas, DrawsEveryPictureUprightAfterItsRefreshTheFirstIncluded) {
  const TwoToneStream stream = twoToneStream("tessera-view-canvas.h264", {50, 100, 150}, {200, 160, 110});
  UrlTestPlatform sessionPlatform;
  ControllerRig rig(sessionPlatform, pacedPictures(stream));
  auto view = TesseraView::create(Rect(0, 0, 320, 460));
  EXPECT_EQ(view->layer().kind(), device::Layer::Kind::Plain);
  EXPECT_FALSE(view->supportsYuv());
  EXPECT_TRUE(view->drawsContent());
  EXPECT_FALSE(view->clearsBeforeDrawing());
  EXPECT_TRUE(view->isOpaque());
  ViewStage stage(view);
  auto page = TesseraPageInfo::pageInfo();
  TestController controller(*platform);
  controller.show(*view, *page);
  refresh.set(view.get());
  controller.setConnection(&rig.connection());
  const ClientHandle client = rig.connection().getClient();
  ASSERT_TRUE(client_is_running(client));
  showWholePicture(*page);

  for (size_t n = 0; n < stream.top.size(); ++n) {
    if (n > 0) client_command(client, "next");
    ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, n + 1, std::chrono::seconds(30)));
    EXPECT_TRUE(shows(stage, stream.top[n], stream.bottom[n])) << "picture " << n;
    // Every drawn picture is reported displayed.
    EXPECT_FALSE(rig.sessionPeer().waitForMessage("f", n).isNull()) << "picture " << n;
  }

  // Start and stop change nothing here: a refresh still draws.
  view->stopRender();
  const auto drawn = view->displayCount();
  view->refresh();
  stage.driver.wait(device::InputDriver::kStepSeconds);
  EXPECT_GT(view->displayCount(), drawn);
  view->startRender();

  // The loupe over picture pixel (80, 85) of the bottom half shows it magnified in its glass, whose
  // centre (160, 112) lies over the top half.
  const int top = stream.top.back(), bottom = stream.bottom.back();
  EXPECT_THAT(stage.colourAt(160, 112), GreyOf(top));
  view->setLoupeEnabled(true);
  view->setLoupeX(160.7f);
  view->setLoupeY(170.2f);
  view->refresh();
  stage.driver.wait(device::InputDriver::kStepSeconds);
  EXPECT_THAT(stage.colourAt(160, 112), GreyOf(bottom));
  // Loupes at the corners read nothing outside the picture (the sanitizers watch).
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{319.9f, 239.9f}, std::pair{-500.0f, 900.0f}}) {
    view->setLoupeX(x);
    view->setLoupeY(y);
    view->refresh();
    stage.driver.wait(device::InputDriver::kStepSeconds);
  }
  view->setLoupeEnabled(false);
  view->refresh();
  stage.driver.wait(device::InputDriver::kStepSeconds);
  EXPECT_THAT(stage.colourAt(160, 112), GreyOf(top));

  // Pages without width or with a scale that is not positive and finite draw nothing (the old content
  // stays), with the loupe on too, and stop nothing.
  view->setLoupeEnabled(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [width, scale] : {std::pair{0.0f, 2.0f}, std::pair{-160.0f, 2.0f}, std::pair{nan, 2.0f},
                              std::pair{160.0f, 0.0f}, std::pair{160.0f, -2.0f}, std::pair{160.0f, nan}}) {
    page->setSrcWidth(width);
    page->setScale(scale);
    view->refresh();
    stage.driver.wait(device::InputDriver::kStepSeconds);
    EXPECT_THAT(stage.colourAt(160, 60), GreyOf(top)) << width << " " << scale;
  }
  view->setLoupeEnabled(false);
  showWholePicture(*page);
  EXPECT_TRUE(client_is_running(client));

  refresh.set(nullptr);
  client_command(client, "done");
}

TEST_F(TesseraViewCanvas, ASecondSessionOnTheViewDrawsOnlyItsOwnPictures) {
  const TwoToneStream first = twoToneStream("tessera-view-canvas-a.h264", {50}, {200});
  const TwoToneStream second = twoToneStream("tessera-view-canvas-b.h264", {230}, {30});
  UrlTestPlatform sessionPlatform;
  ControllerRig rigA(sessionPlatform, pacedPictures(first));
  ControllerRig rigB(sessionPlatform, pacedPictures(second));
  auto view = TesseraView::create(Rect(0, 0, 320, 460));
  ViewStage stage(view);
  auto page = TesseraPageInfo::pageInfo();
  TestController controller(*platform);
  controller.show(*view, *page);
  refresh.set(view.get());

  controller.setConnection(&rigA.connection());
  showWholePicture(*page);
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, 1, std::chrono::seconds(30)));
  EXPECT_TRUE(shows(stage, 50, 200));

  // The first session stops and its buffers go; the second's first picture is number 0 again.
  controller.setConnection(&rigB.connection());
  const ClientHandle clientB = rigB.connection().getClient();
  ASSERT_TRUE(client_is_running(clientB));
  showWholePicture(*page);
  ASSERT_TRUE(HookRecorder::instance().waitFor(
      [&](const std::vector<HookCall>& calls) {
        for (const HookCall& call : calls) {
          if (call.kind == HookCall::RefreshView && call.client == clientB) return true;
        }
        return false;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(client_frame_count(clientB), 0);
  EXPECT_TRUE(shows(stage, 230, 30));
  refresh.set(nullptr);
  controller.setConnection(nullptr);
}

// On the canvas path the view is black beside the picture, whatever was drawn there before
// (BesideThePicture.h).
TEST_F(TesseraViewCanvas, BesideThePictureIsBlackWhateverWasDrawnThereBefore) {
  expectBlackBesideThePicture(*platform, "tessera-view-canvas-beside", [this](TesseraView* view) { refresh.set(view); });
}

// A bundle like the application's whose Info.plist names a launch image, "Launch", of one colour.
std::filesystem::path launchImageBundle() {
  static ScratchDir folder;
  static const bool made = [] {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(FARVIEW_SOURCE_DIR) + "/resources")) {
      std::filesystem::copy(entry.path(), folder.path() / entry.path().filename(),
                            std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(folder.path() / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>com.farview.browser</string>\n"
           "\t<key>UILaunchImageFile</key>\n\t<string>Launch</string>\n</dict>\n</plist>\n";
    device::RgbaImage launch(320, 480);
    for (int y = 0; y < launch.height; ++y) {
      for (int x = 0; x < launch.width; ++x) {
        uint8_t* p = launch.at(x, y);
        p[0] = 220, p[1] = 40, p[2] = 30, p[3] = 255;
      }
    }
    std::string error;
    return device::savePng(launch, (folder.path() / "Launch-Landscape.png").string(), &error);
  }();
  EXPECT_TRUE(made);
  return folder.path();
}

class BackgroundView : public TesseraView {
 protected:
  explicit BackgroundView(Rect frame) : TesseraView(frame) {}
  bool displayBG() const override { return true; }
};

TEST(TesseraViewCanvasBackground, TheLaunchImageShowsUntilTheFirstPicture) {
  Tessera::PlatformiOS* platform = viewPlatform(false, launchImageBundle());
  if (platform == nullptr || platform->bundle().infoString("UILaunchImageFile") != "Launch") {
    GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
  }
  HookRecorder::instance().clear();
  RefreshTarget refresh;
  const TwoToneStream stream = twoToneStream("tessera-view-canvas-bg.h264", {50, 100}, {200, 160});
  // The first picture waits for the test's first command.
  Json::Value script(Json::arrayValue);
  script.append(waitForCommands(2));
  for (const Json::Value& step : pacedPictures(stream, 2)) script.append(step);
  UrlTestPlatform sessionPlatform;
  ControllerRig rig(sessionPlatform, script);

  auto view = TesseraView::create<BackgroundView>(Rect(0, 20, 320, 460));
  EXPECT_EQ(view->launchImageName(), "Launch-Landscape.png");
  ViewStage stage(view);
  const std::array<int, 3> launch{220, 40, 30};
  // Moved into the window: the background covers the view, which takes its superview's frame.
  EXPECT_EQ(stage.colourAt(160, 300), launch);
  EXPECT_EQ(view->frame(), view->superview()->frame());

  auto page = TesseraPageInfo::pageInfo();
  TestController controller(*platform);
  controller.show(*view, *page);
  refresh.set(view.get());
  controller.setConnection(&rig.connection());
  showWholePicture(*page);
  // No picture yet: a pass keeps the background.
  view->setNeedsDisplay();
  stage.driver.wait(device::InputDriver::kStepSeconds);
  EXPECT_EQ(stage.colourAt(160, 300), launch);

  client_command(rig.connection().getClient(), "next");  // the first picture comes
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, 1, std::chrono::seconds(30)));
  bool gone = false;
  for (int turn = 0; turn < 40 && !gone; ++turn) {
    stage.driver.wait(device::InputDriver::kStepSeconds);
    gone = isGrey(stage.colourAt(160, 60), 50);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(view->d().backgroundImageView->superview(), nullptr);
  refresh.set(nullptr);
}

// The geometry of the canvas path, without a session.
TEST(CanvasFrameLayout, TheLoupeOfTheExampleAndAtTheCorner) {
  Tessera::CanvasFramePlacement placement;
  placement.tx = 10;
  placement.ty = 20;
  placement.s = 0.5;
  const auto loupe = Tessera::placeCanvasLoupe(100.6f, 200.4f, placement, 1000, 1000);
  ASSERT_TRUE(loupe);
  EXPECT_EQ(loupe->glass, Rect(46, 87, 109, 109));
  EXPECT_EQ(loupe->frame, Rect(41, 81, 119, 119));
  // A = 160: x = trunc((100 - 10) / 0.5) - 80, y = 1000 - trunc((200 - 20) / 0.5) - 80.
  EXPECT_EQ(loupe->source, Rect(100, 560, 160, 160));

  // At the picture's corner only the part inside the picture is read; nothing inside: no loupe.
  Tessera::CanvasFramePlacement whole;
  const auto corner = Tessera::placeCanvasLoupe(0, 0, whole, 160, 120);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->source, Rect(0, 80, 40, 40));
  EXPECT_FALSE(Tessera::placeCanvasLoupe(-500, 900, whole, 160, 120));
  EXPECT_FALSE(Tessera::placeCanvasLoupe(std::numeric_limits<float>::quiet_NaN(), 0, whole, 160, 120));
}

TEST(CanvasFrameLayout, BlackGoesOnlyWhereEarlierInkLiesOutsideThePicture) {
  using Boxes = std::vector<Rect>;
  const Rect view(0, 0, 640, 920);
  // A picture at (0, 0.25) points, 320 x 120.5, at scale 2: whole pixels 1..241 high, touched 0..242.
  const Tessera::CanvasPixelCover cover = Tessera::canvasPixelCover(Rect(0, 0.25, 320, 120.5), 2);
  EXPECT_EQ(cover.inner, Rect(0, 1, 640, 240));
  EXPECT_EQ(cover.outer, Rect(0, 0, 640, 242));
  EXPECT_EQ(Tessera::canvasPixelCover(Rect(10.2, 0, 0.1, 50), 2).inner, Rect());
  EXPECT_EQ(Tessera::canvasPixelCover(Rect(0, 0, std::numeric_limits<double>::infinity(), 1), 2).outer, Rect());

  struct Case {
    const char* what;
    std::optional<Boxes> before;
    Boxes loupe;
    Rect picture;
    Boxes black;
  };
  const Rect picture(0, 0, 640, 480);
  for (const Case& c : std::vector<Case>{
           {"nothing known: the whole view but the picture", std::nullopt, {}, picture, {Rect(0, 480, 640, 440)}},
           {"the same picture again: nothing", Boxes{picture}, {}, picture, {}},
           {"a taller picture before: the band below", Boxes{Rect(0, 0, 640, 920)}, {}, picture,
            {Rect(0, 480, 640, 440)}},
           {"a narrower picture now: the sides", Boxes{picture}, {}, Rect(100, 0, 440, 480),
            {Rect(0, 0, 100, 480), Rect(540, 0, 100, 480)}},
           {"the loupe now, below the picture: its part outside", Boxes{picture}, {Rect(200, 400, 238, 238)},
            picture, {Rect(200, 480, 238, 158)}},
           {"the loupe before, cut to the view", Boxes{picture, Rect(500, 800, 238, 238)}, {}, picture,
            {Rect(500, 800, 140, 120)}},
           {"a picture covering nothing whole", Boxes{picture}, {}, Rect(), {picture}},
       }) {
    EXPECT_EQ(Tessera::canvasBlackBoxes(c.before, c.loupe, c.picture, view), c.black) << c.what;
  }
  // The parts outside a hole in the middle: above, below, left, right.
  EXPECT_EQ(Tessera::canvasPartsOutside(Rect(0, 0, 10, 10), Rect(2, 3, 4, 5)),
            (Boxes{Rect(0, 0, 10, 3), Rect(0, 8, 10, 2), Rect(0, 3, 2, 5), Rect(6, 3, 4, 5)}));
  EXPECT_EQ(Tessera::canvasPartsOutside(Rect(0, 0, 10, 10), Rect(20, 20, 5, 5)), (Boxes{Rect(0, 0, 10, 10)}));
}

TEST(CanvasFrameLayout, SizesAndScalesThatPlaceNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    double viewWidth;
    int hostWidth;
    int frameWidth;
    float pageWidth;
    float pageScale;
  };
  for (const Case& c : {Case{320, 160, 0, 160, 1}, Case{320, 160, -160, 160, 1}, Case{320, 0, 160, 160, 1},
                        Case{320, -5, 160, 160, 1}, Case{320, 160, 160, 0, 1}, Case{320, 160, 160, -160, 1},
                        Case{320, 160, 160, nan, 1}, Case{320, 160, 160, 160, 0}, Case{320, 160, 160, 160, -2},
                        Case{320, 160, 160, 160, nan}, Case{320, 160, 160, 160, inf}, Case{0, 160, 160, 160, 1},
                        Case{-320, 160, 160, 160, 1}, Case{nan, 160, 160, 160, 1}}) {
    Tessera::PageInfo page(1);
    page.srcWidth = c.pageWidth;
    page.scale = c.pageScale;
    EXPECT_FALSE(Tessera::placeCanvasFrame(c.viewWidth, 0, 0, c.hostWidth, c.frameWidth, page))
        << c.viewWidth << " " << c.hostWidth << " " << c.frameWidth << " " << c.pageWidth << " " << c.pageScale;
  }
  // The ratio of two whole sizes is not cut to a whole number: 1024 / 640 is 1.6.
  Tessera::PageInfo page(1);
  page.srcX = 100;
  page.srcY = 50;
  page.srcWidth = 1024;
  page.scale = 0.5f;
  page.clientOffsetX = 3;
  page.clientOffsetY = 4;
  const auto placement = Tessera::placeCanvasFrame(320, 200, 150, 1024, 640, page);
  ASSERT_TRUE(placement);
  EXPECT_DOUBLE_EQ(placement->s, 0.5);
  EXPECT_DOUBLE_EQ(placement->tx, 0.5 * (200 - 100) - 3);
  EXPECT_DOUBLE_EQ(placement->ty, 0.5 * (150 - 50) - 4);
}

}  // namespace
}  // namespace farview::test
