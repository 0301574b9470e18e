// The device's touches through a test-only view controller into the binding's touch handler: the
// records it keeps per finger, the lists the recogniser gets, and the scroll-to-top view; with the
// session peer decoding what the controller sends.

#include "binding/TouchHandleriOS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binding/TesseraPageInfo.h"
#include "binding/TesseraTouchHandlerScrollToTopHandlerView.h"
#include "binding/TesseraView.h"
#include "engine/session/client.h"
#include "tests/binding/ControllerRig.h"
#include "tests/binding/ViewRig.h"

namespace farview::test {
namespace {

using device::Point;
using device::Rect;
using Strings = std::vector<std::string>;

// Every recogniser decision, with the touch it came with.
class RecordingResponder : public Tessera::GestureResponder {
 public:
  struct Event {
    std::string name;
    Tessera::Touch touch;
  };
  void onTouchBegan(const Tessera::Touch& t) override { add("began", t); }
  void onTouchMoved(const Tessera::Touch& t) override { add("moved", t); }
  void onTouchEnded() override { add("ended"); }
  void onTap(const Tessera::Touch& t) override { add("tap", t); }
  void onLongPress(const Tessera::Touch& t) override { add("longPress", t); }
  void onTwoFingerTouchBegan(const Tessera::Touch& t) override { add("twoBegan", t); }
  void onTwoFingerTouchMoved(const Tessera::Touch& t) override { add("twoMoved", t); }
  void onTwoFingerTouchEnded() override { add("twoEnded"); }
  void onTwoFingerTap(const Tessera::Touch& t) override { add("twoTap", t); }
  void onSwipe(int) override { add("swipe"); }
  void onScrollToTop() override { add("scrollToTop"); }
  void setScale(float) override {}
  float getScale() override { return 1; }
  bool isTwoFingerMoveScroll() override { return false; }

  Strings names() const {
    Strings out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
  }
  std::vector<Event> events;

 private:
  void add(const char* name, const Tessera::Touch& t = {}) { events.push_back({name, t}); }
};

// The view of the phone's root screen (its top at screen y 20) with a handler reporting to a recorder.
class TouchBinding : public testing::Test {
 protected:
  void SetUp() override {
    platform = viewPlatform(true);
    if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
    view = TesseraView::create(Rect(0, 0, 320, 460));
    stage = std::make_unique<ViewStage>(view);
    handler = std::make_unique<Tessera::TouchHandleriOS>(*platform, *view, responder);
    stage->root->handler = handler.get();
  }
  void TearDown() override {
    if (stage) stage->root->handler = nullptr;
    handler.reset();
    stage.reset();
  }
  // A view point on the screen.
  static Point screen(double x, double y) { return Point{x, y + 20}; }
  std::vector<device::ScrollView*> scrollViews() const {
    std::vector<device::ScrollView*> out;
    for (const auto& sub : view->subviews()) {
      if (auto* scroll = dynamic_cast<device::ScrollView*>(sub.get())) out.push_back(scroll);
    }
    return out;
  }

  Tessera::PlatformiOS* platform = nullptr;
  std::shared_ptr<TesseraView> view;
  std::unique_ptr<ViewStage> stage;
  RecordingResponder responder;
  std::unique_ptr<Tessera::TouchHandleriOS> handler;
};

TEST_F(TouchBinding, TwoFingersOfOneEventBeginAsOnePair) {
  stage->driver.down({{0, screen(100, 100)}, {1, screen(140, 100)}});
  ASSERT_EQ(responder.names(), Strings{"twoBegan"});  // never a one-finger start first
  EXPECT_FLOAT_EQ(responder.events[0].touch.startX, 120);
  EXPECT_FLOAT_EQ(responder.events[0].touch.startY, 100);
  EXPECT_EQ(handler->trackedCount(), 2u);
  stage->driver.up({{0, screen(100, 100)}, {1, screen(140, 100)}});
  EXPECT_EQ(responder.names(), (Strings{"twoBegan", "twoTap", "twoEnded"}));
  EXPECT_EQ(handler->trackedCount(), 0u);
}

TEST_F(TouchBinding, AfterCancellingAllTheOldFingerIsSkippedAndANewOneStartsFresh) {
  stage->driver.down({{0, screen(50, 100)}});
  handler->cancelAllTouches();
  EXPECT_EQ(handler->trackedCount(), 0u);
  stage->driver.move({{0, screen(80, 100)}});
  stage->driver.up({{0, screen(80, 100)}});
  EXPECT_EQ(responder.names(), Strings{"began"});  // the old finger's move and lift did nothing
  stage->driver.tap(screen(200, 280));
  // The lift ends both the possible long press and the possible drag.
  ASSERT_EQ(responder.names(), (Strings{"began", "began", "tap", "ended", "ended"}));
  for (size_t i : {1u, 2u}) {
    EXPECT_FLOAT_EQ(responder.events[i].touch.startX, 200);
    EXPECT_FLOAT_EQ(responder.events[i].touch.startY, 280);
  }
}

TEST_F(TouchBinding, MovesNeverChangeTheStart) {
  stage->driver.down({{0, screen(50, 100)}});
  stage->driver.move({{0, screen(60, 100)}});
  stage->driver.move({{0, screen(90, 140)}});
  stage->driver.up({{0, screen(90, 140)}});
  std::vector<RecordingResponder::Event> moves;
  for (const auto& e : responder.events) {
    if (e.name == "moved") moves.push_back(e);
  }
  ASSERT_GE(moves.size(), 2u);  // the finger's two, then momentum's
  EXPECT_FLOAT_EQ(moves[1].touch.x, 90);
  EXPECT_FLOAT_EQ(moves[1].touch.y, 140);
  EXPECT_FLOAT_EQ(moves[1].touch.prevX, 60);
  for (const auto& move : moves) {
    EXPECT_FLOAT_EQ(move.touch.startX, 50);
    EXPECT_FLOAT_EQ(move.touch.startY, 100);
  }
}

TEST_F(TouchBinding, AFingerDownBeforeTheHandlerListenedIsNeverTracked) {
  stage->root->handler = nullptr;
  stage->driver.down({{0, screen(50, 100)}});
  stage->root->handler = handler.get();
  stage->driver.move({{0, screen(90, 100)}});
  stage->driver.up({{0, screen(90, 100)}});
  EXPECT_EQ(responder.names(), Strings{});
}

TEST_F(TouchBinding, TheScrollToTopViewIsMadeOnceBehindEverythingAndGoesWhenOff) {
  view->addSubview(std::make_shared<device::View>(Rect(0, 0, 10, 10)));
  handler->setScrollToTopGestureHandled(true);
  handler->setScrollToTopGestureHandled(true);
  EXPECT_TRUE(handler->isScrollToTopGestureHandled());
  ASSERT_EQ(scrollViews().size(), 1u);
  device::ScrollView* scroll = scrollViews()[0];
  EXPECT_EQ(view->subviews().front().get(), scroll);
  EXPECT_EQ(scroll->frame(), Rect());
  EXPECT_EQ(scroll->contentSize(), (device::Size{0, 200}));
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 1}));
  stage->driver.tapStatusBar();
  EXPECT_EQ(responder.names(), Strings{"scrollToTop"});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 1}));  // it never scrolls itself
  handler->setScrollToTopGestureHandled(false);
  EXPECT_FALSE(handler->isScrollToTopGestureHandled());
  EXPECT_TRUE(scrollViews().empty());
  stage->driver.tapStatusBar();
  EXPECT_EQ(responder.names(), Strings{"scrollToTop"});
}

// The same with the real controller and the session peer decoding what it sends.
class TouchBindingSession : public testing::Test {
 protected:
  void SetUp() override {
    platform = viewPlatform(true);
    if (platform == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
    rig = std::make_unique<ControllerRig>(sessionPlatform);
    view = TesseraView::create(Rect(0, 0, 320, 460));
    stage = std::make_unique<ViewStage>(view);
    page = TesseraPageInfo::pageInfo();
    controller = std::make_unique<TestController>(*platform);
    controller->show(*view, *page);
    controller->setConnection(&rig->connection());
    ASSERT_TRUE(client_is_running(rig->connection().getClient()));
    stage->root->handler = controller->touchHandler();
    showWholePicture(*page);  // the host display's top-left 160 x 230 pixels
    rig->messages();  // what the session start sent
  }
  void TearDown() override {
    if (stage) stage->root->handler = nullptr;
    controller.reset();
    stage.reset();
    view.reset();
    rig.reset();
  }
  static Point screen(double x, double y) { return Point{x, y + 20}; }
  // The last viewport message among `messages` ("" without one).
  static std::string lastViewport(const Strings& messages) {
    auto it = std::find_if(messages.rbegin(), messages.rend(), [](const std::string& m) { return m.rfind("v ", 0) == 0; });
    return it == messages.rend() ? "" : *it;
  }
  // Drags the page down by `points` (the finger goes up) and lets any momentum end.
  void panDown(double points) {
    stage->driver.down({{0, screen(160, 300)}});
    for (int i = 1; i <= 4; ++i) stage->driver.move({{0, screen(160, 300 - points * i / 4)}});
    stage->driver.move({{0, screen(160, 300 - points)}});
    stage->driver.up({{0, screen(160, 300 - points)}});
    stage->driver.wait(1.0);
  }

  Tessera::PlatformiOS* platform = nullptr;
  UrlTestPlatform sessionPlatform;
  std::unique_ptr<ControllerRig> rig;
  std::shared_ptr<TesseraView> view;
  std::unique_ptr<ViewStage> stage;
  std::shared_ptr<TesseraPageInfo> page;
  std::unique_ptr<TestController> controller;
};

TEST_F(TouchBindingSession, ATapSendsTheButtonDownAndUpAtThePagePoint) {
  stage->driver.tap(screen(100, 50));
  EXPECT_EQ(rig->messages(), (Strings{"m 50 25 0 1 0", "m 50 25 0 0 0"}));
}

TEST_F(TouchBindingSession, AStatusBarTapGoesToTheTopOnlyWhileHandled) {
  Tessera::TouchHandleriOS& handler = *controller->touchHandler();
  handler.setScrollToTopGestureHandled(true);
  handler.setScrollToTopGestureHandled(true);
  panDown(100);
  ASSERT_EQ(lastViewport(rig->messages()), "v 0 50 160 230 640 920");
  stage->driver.tapStatusBar();
  EXPECT_EQ(rig->messages(), Strings{"v 0 0 160 230 640 920"});

  handler.setScrollToTopGestureHandled(false);
  panDown(100);
  ASSERT_EQ(lastViewport(rig->messages()), "v 0 50 160 230 640 920");
  stage->driver.tapStatusBar();
  EXPECT_EQ(rig->messages(), Strings{});
}

}  // namespace
}  // namespace farview::test
