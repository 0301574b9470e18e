// Fingers on the application's screen: the device's touches go through hit testing to the remote view,
// then to its view controller, whose touch handler and engine controller turn them into the attached
// connection's mouse and viewport messages; the session peer decodes what arrives. The main loop runs
// on a virtual clock: the gestures' timing is the input driver's, exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binding/ClientMonitor.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraTouchHandlerScrollToTopHandlerView.h"
#include "device/ui/InputDriver.h"
#include "device/ui/ScrollView.h"
#include "tests/binding-hooks/ScreenRig.h"
#include "tests/binding/ViewRig.h"

namespace {

using farview::device::Point;
using farview::test::Strings;

class ViewControllerTouches : public farview::test::ScreenSession {
 protected:
  Tessera::PlatformiOS* processPlatform() override { return farview::test::viewPlatform(true); }

  void SetUp() override {
    SessionApiFixture::SetUp();
    if (IsSkipped()) return;
    showScreen();
    driver = std::make_unique<farview::device::InputDriver>(*app);
    driver->settle();
  }
  void TearDown() override {
    driver.reset();
    ScreenSession::TearDown();
  }

  // The session runs; the page shows the host display's top-left 160 x 230 pixels at two view points
  // a pixel (the view's refit of its first layout is done).
  void startShowing() {
    startSession();
    driver->settle();
    farview::test::showWholePicture(*viewController->currentPage());
    pointerSent();
  }

  // Mouse, scroll and viewport messages in full; nothing for commands.
  Strings pointerSent() {
    return sent([](const Json::Value& event) {
      const std::string type = event["type"].asString();
      return type == "m" || type == "s" || type == "v" ? farview::test::describeClientMessage(event) : "";
    });
  }
  // A new current page named `title` that shows the host display from (srcX, srcY) at two view points
  // a pixel.
  void showPageAt(const char* title, int srcX, int srcY) {
    const std::shared_ptr<TesseraPageInfo> page = TesseraPageInfo::pageInfo();
    farview::test::showWholePicture(*page);
    page->setSrcX(srcX);
    page->setSrcY(srcY);
    page->setName(title);
    viewController->setCurrentPage(page.get());
  }
  std::size_t tracked() const { return viewController->cppController().touchHandler()->trackedCount(); }
  // A view point on the screen: the view's top is at screen y 20, under the status bar.
  static Point screen(double x, double y) { return Point{x, y + 20}; }
  // The last viewport message among `messages` ("" without one).
  static std::string lastViewport(const Strings& messages) {
    auto it = std::find_if(messages.rbegin(), messages.rend(), [](const std::string& m) { return m.starts_with("v "); });
    return it == messages.rend() ? "" : *it;
  }
  // Drags the page down by `points` (the finger goes up, then rests before it lifts: no momentum).
  void panDown(double points) {
    driver->down({{0, screen(160, 300)}});
    for (int i = 1; i <= 4; ++i) driver->move({{0, screen(160, 300 - points * i / 4)}});
    driver->move({{0, screen(160, 300 - points)}});
    driver->up({{0, screen(160, 300 - points)}});
    driver->wait(1.0);
  }
  // The view's scroll-to-top views (its hidden text view is a scroll view too).
  std::vector<farview::device::ScrollView*> scrollViews() const {
    std::vector<farview::device::ScrollView*> out;
    for (const auto& sub : viewController->tesseraView()->subviews()) {
      if (auto* scroll = dynamic_cast<TesseraTouchHandlerScrollToTopHandlerView*>(sub.get())) out.push_back(scroll);
    }
    return out;
  }

  std::unique_ptr<farview::device::InputDriver> driver;
};

TEST_F(ViewControllerTouches, GesturesArriveAsTheSessionsMouseAndViewportMessages) {
  startShowing();
  struct Case {
    const char* name;
    int twoFingerTap;   // the view controller's modes during the case
    int twoFingerMove;
    std::function<void()> fingers;
    Strings sent;
  };
  const std::vector<Case> cases = {
      {"a tap: the button down and up at the page point", 0, 0, [&] { driver->tap(screen(100, 50)); },
       {"m 50 25 0 1 0", "m 50 25 0 0 0"}},
      // Never a one-finger start first: with one finger down the second mode holds the button, and the
      // pair's start (its midpoint) would be pressed with it.
      {"two fingers of one event begin as one pair", 1, 2,
       [&] {
         driver->down({{0, screen(100, 100)}, {1, screen(140, 100)}});
         EXPECT_EQ(2u, tracked());
         driver->up({{0, screen(100, 100)}, {1, screen(140, 100)}});
       },
       {"m 60 50 0 0 0", "m 0 0 0 4 0", "m 0 0 0 0 0"}},
      // Attaching the attached connection again cancels every touch: the old finger's move and lift
      // send nothing, the next finger is a tap of its own.
      {"after cancelling all, the old finger is skipped and a new one starts fresh", 0, 0,
       [&] {
         driver->down({{0, screen(50, 100)}});
         viewController->setTesseraConnection(connection);
         EXPECT_EQ(0u, tracked());
         driver->move({{0, screen(80, 100)}});
         driver->up({{0, screen(80, 100)}});
         driver->tap(screen(200, 280));
       },
       {"m 100 140 0 1 0", "m 100 140 0 0 0"}},
      // Each move presses at the finger and pans by its step; the lift leaves the start far enough
      // behind for momentum, which goes on with the last step, shrinking.
      {"moves never change the start", 0, 0,
       [&] {
         driver->down({{0, screen(90, 140)}});
         driver->move({{0, screen(80, 140)}});
         driver->move({{0, screen(50, 100)}});
         driver->up({{0, screen(50, 100)}});
         driver->wait(1.0);
       },
       {"m 40 70 0 0 0", "v 5 0 160 230 640 920", "m 30 50 0 0 0", "v 20 20 160 230 640 920",
        // Momentum (without it, had the start followed the finger).
        "m 45 70 0 0 0", "v 32 36 160 230 640 920", "m 57 86 0 0 0", "v 41 49 160 230 640 920", "m 66 99 0 0 0",
        "v 49 59 160 230 640 920", "m 74 109 0 0 0", "v 55 68 160 230 640 920", "m 80 118 0 0 0",
        "v 60 74 160 230 640 920", "m 85 124 0 0 0", "v 64 80 160 230 640 920", "m 89 130 0 0 0",
        "v 67 84 160 230 640 920", "m 92 134 0 0 0", "v 69 88 160 230 640 920", "m 94 138 0 0 0",
        "v 71 91 160 230 640 920"}},
      // The page monitor: on the shopping page, a tap within 9 pixels of (707, 197) asks for a scan and
      // sends nothing; further off, or on a page of another title, it is a click. A page made current
      // sends its viewport.
      {"taps about the shopping page's scan spot", 0, 0,
       [&] {
         for (const char* title : {ClientMonitor::SHOPPING_TITLE, ClientMonitor::WEATHER_TITLE}) {
           showPageAt(title, 660, 150);
           for (double x : {94.0, 112.0, 114.0}) {
             driver->tap(screen(x, 94));
             driver->wait(1.0);
           }
         }
         showPageAt("", 0, 0);
       },
       {"v 660 150 160 230 640 920", "m 717 197 0 1 0", "m 717 197 0 0 0",  // the shopping page
        "v 660 150 160 230 640 920", "m 707 197 0 1 0", "m 707 197 0 0 0", "m 716 197 0 1 0", "m 716 197 0 0 0",
        "m 717 197 0 1 0", "m 717 197 0 0 0",  // the weather page
        "v 0 0 160 230 640 920"}},
      // A long press on the spot moves the pointer there; a tap back within the double tap's time and
      // distance presses the button there and clicks at the pointer, (0, 0), which always passes.
      {"a long press on the shopping page's scan spot, then a tap back there", 0, 0,
       [&] {
         showPageAt(ClientMonitor::SHOPPING_TITLE, 660, 150);
         driver->longPress(screen(94, 94));
         driver->tap(screen(94, 94));
         driver->wait(1.0);
         showPageAt("", 0, 0);
       },
       {"v 660 150 160 230 640 920", "m 707 197 0 0 0", "m 707 197 0 1 0", "m 0 0 0 1 0", "m 0 0 0 0 0",
        "m 0 0 0 0 0", "v 0 0 160 230 640 920"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewController->setTwoFingerTap(c.twoFingerTap);
    viewController->setTwoFingerMove(c.twoFingerMove);
    c.fingers();
    // Past the double tap's time: the next case's first click is a click of its own.
    driver->wait(1.0);
    EXPECT_EQ(c.sent, pointerSent());
    EXPECT_EQ(0u, tracked());
  }
}

TEST_F(ViewControllerTouches, AFingerDownBeforeTheAttachIsNeverTracked) {
  // No connection: the view controller passes nothing on.
  driver->down({{0, screen(50, 100)}});
  startShowing();
  EXPECT_EQ(0u, tracked());
  driver->move({{0, screen(90, 100)}});
  driver->up({{0, screen(90, 100)}});
  EXPECT_EQ(Strings{}, pointerSent());
  driver->tap(screen(100, 50));
  EXPECT_EQ((Strings{"m 50 25 0 1 0", "m 50 25 0 0 0"}), pointerSent());
  // Detached: nothing is tracked again.
  viewController->setTesseraConnection(nullptr);
  driver->down({{0, screen(50, 100)}});
  EXPECT_EQ(0u, tracked());
  driver->up({{0, screen(50, 100)}});
}

TEST_F(ViewControllerTouches, AStatusBarTapGoesToTheTopOnlyWhileHandled) {
  startShowing();
  auto* view = viewController->tesseraView();
  view->addSubview(std::make_shared<farview::device::View>(farview::device::Rect(0, 0, 10, 10)));
  // Made once, behind everything.
  viewController->setScrollsToTop(true);
  viewController->setScrollsToTop(true);
  EXPECT_TRUE(viewController->scrollsToTop());
  ASSERT_EQ(1u, scrollViews().size());
  farview::device::ScrollView* scroll = scrollViews()[0];
  EXPECT_EQ(view->subviews().front().get(), scroll);
  EXPECT_EQ(farview::device::Rect(), scroll->frame());
  EXPECT_EQ((farview::device::Size{0, 200}), scroll->contentSize());
  EXPECT_EQ((Point{0, 1}), scroll->contentOffset());

  panDown(100);
  ASSERT_EQ("v 0 50 160 230 640 920", lastViewport(pointerSent()));
  driver->tapStatusBar();
  EXPECT_EQ(Strings{"v 0 0 160 230 640 920"}, pointerSent());
  EXPECT_EQ((Point{0, 1}), scroll->contentOffset());  // it never scrolls itself

  viewController->setScrollsToTop(false);
  EXPECT_FALSE(viewController->scrollsToTop());
  EXPECT_TRUE(scrollViews().empty());
  panDown(100);
  ASSERT_EQ("v 0 50 160 230 640 920", lastViewport(pointerSent()));
  driver->tapStatusBar();
  EXPECT_EQ(Strings{}, pointerSent());
}

}  // namespace
