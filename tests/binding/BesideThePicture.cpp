#include "tests/binding/BesideThePicture.h"

#include <gtest/gtest.h>

#include "binding/TesseraPageInfo.h"
#include "engine/session/client.h"
#include "tests/binding/ControllerRig.h"
#include "tests/binding/ViewRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {

namespace {

bool isBlack(const std::array<int, 3>& colour) { return colour == std::array<int, 3>{0, 0, 0}; }

std::string text(const std::array<int, 3>& colour) {
  return "(" + std::to_string(colour[0]) + ", " + std::to_string(colour[1]) + ", " + std::to_string(colour[2]) + ")";
}

}  // namespace

void expectBlackBesideThePicture(Tessera::PlatformiOS& platform, const std::string& name,
                                 const std::function<void(TesseraView*)>& watch) {
  // Three pictures alike: from the third on, the OpenGL ES 2 path draws again without a new picture.
  const TwoToneStream tall = twoToneStream(name + "-tall3.h264", {50, 50, 50}, {200, 200, 200});
  const TwoToneStream shorter = twoToneStream(name + "-short.h264", {230, 90}, {100, 170}, 64);
  UrlTestPlatform sessionPlatform;
  // Both sessions before the view: no context may be current while they log in.
  ControllerRig tallSession(sessionPlatform, pacedPictures(tall));
  ControllerRig shortSession(sessionPlatform, pacedPictures(shorter));
  auto view = TesseraView::create(device::Rect(0, 0, 320, 460));
  ViewStage stage(view);
  auto page = TesseraPageInfo::pageInfo();
  TestController controller(platform);
  controller.show(*view, *page);
  watch(view.get());
  controller.setConnection(&tallSession.connection());
  showWholePicture(*page);

  // Lets the view draw what it was told until the screen holds what `want` looks for.
  device::RgbaImage shot;
  auto until = [&](const std::function<bool()>& want) {
    for (int turn = 0; turn < 40; ++turn) {
      view->refresh();  // the canvas path draws on request; the display link ticks on its own
      stage.driver.wait(device::InputDriver::kStepSeconds);
      shot = stage.screen.render();
      if (want()) return true;
    }
    return false;
  };
  auto at = [&](double x, double y) { return stage.colourAt(shot, x, y); };
  // Black from `top` down to the view's bottom edge, at its left, middle and right.
  auto blackFrom = [&](double top) {
    for (double y : {top + 1, (top + 460) / 2, 459.0}) {
      for (double x : {1.0, 160.0, 319.0}) {
        if (!isBlack(at(x, y))) return false;
      }
    }
    return true;
  };
  // Whether any point of the rectangle (every other point) is not black.
  auto anyInk = [&](double x0, double y0, double x1, double y1) {
    for (double y = y0; y < y1; y += 2) {
      for (double x = x0; x < x1; x += 2) {
        if (!isBlack(at(x, y))) return true;
      }
    }
    return false;
  };

  const ClientHandle tallClient = tallSession.connection().getClient();
  ASSERT_TRUE(client_is_running(tallClient));
  // Each picture shown (the service told so) before the next is asked for.
  auto shownToTheService = [&](size_t pictures) {
    return stage.driver.waitUntil(
        [&] {
          size_t reports = 0;
          for (const Json::Value& message : tallSession.sessionPeer().events("message")) {
            reports += message["type"].asString() == "f";
          }
          return reports >= pictures;
        },
        600);
  };
  for (size_t n = 1; n <= tall.pictures.size(); ++n) {
    if (n > 1) client_command(tallClient, "next");
    ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, n, std::chrono::seconds(30)));
    view->refresh();
    ASSERT_TRUE(shownToTheService(n)) << "picture " << n;
  }
  ASSERT_TRUE(until([&] { return isGrey(at(160, 60), tall.top[0]) && isGrey(at(160, 180), tall.bottom[0]); }))
      << "the first picture: " << text(at(160, 60)) << " " << text(at(160, 180));
  EXPECT_TRUE(blackFrom(240)) << "below the first picture: " << text(at(160, 300));

  // Zoomed in, the picture's bottom half reaches the view's bottom; zoomed back out, nothing of it
  // stays below the picture.
  page->setSrcWidth(80);
  EXPECT_TRUE(until([&] { return isGrey(at(160, 400), tall.bottom[0]) && isGrey(at(160, 60), tall.top[0]); }))
      << "zoomed in: " << text(at(160, 400));
  page->setSrcWidth(160);
  EXPECT_TRUE(until([&] { return isGrey(at(160, 180), tall.bottom[0]) && blackFrom(240); }))
      << "zoomed back out, below the picture: " << text(at(160, 300)) << " " << text(at(1, 241));

  // The loupe over the picture's bottom rows: its frame reaches below the picture, and leaves nothing.
  view->setLoupeX(160.7f);
  view->setLoupeY(270.2f);
  view->setLoupeEnabled(true);
  EXPECT_TRUE(until([&] { return anyInk(100, 242, 220, 272); })) << "the loupe below the picture";
  view->setLoupeEnabled(false);
  EXPECT_TRUE(until([&] { return !anyInk(100, 242, 220, 272) && blackFrom(240); }))
      << "the loupe gone: " << text(at(160, 268));
  EXPECT_TRUE(isGrey(at(160, 180), tall.bottom[0])) << text(at(160, 180));

  // Another session's shorter picture: nothing of the taller one stays below it.
  controller.setConnection(&shortSession.connection());
  const ClientHandle shortClient = shortSession.connection().getClient();
  ASSERT_TRUE(client_is_running(shortClient));
  showWholePicture(*page);  // the new session's viewport set the page anew
  EXPECT_TRUE(until([&] {
    return isGrey(at(160, 30), shorter.top[0]) && isGrey(at(160, 100), shorter.bottom[0]) && blackFrom(128);
  })) << "the shorter picture: " << text(at(160, 30)) << ", below it " << text(at(160, 180));

  // On the canvas path a new picture in the place of the last is drawn over its own box only.
  if (view->drawsContent()) {
    const uint64_t since = view->displayCount();
    const size_t refreshes = HookRecorder::instance().count(HookCall::RefreshView);
    client_command(shortClient, "next");
    ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, refreshes + 1, std::chrono::seconds(30)));
    EXPECT_TRUE(until([&] { return isGrey(at(160, 30), shorter.top[1]) && isGrey(at(160, 100), shorter.bottom[1]); }))
        << "the second shorter picture: " << text(at(160, 30));
    EXPECT_EQ(stage.screen.drawnSince(*view, since), device::Rect(0, 0, 320, 128));
    EXPECT_TRUE(blackFrom(128));
  }

  watch(nullptr);
  controller.setConnection(nullptr);
}

}  // namespace farview::test
