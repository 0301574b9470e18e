// Controller tests against a real session client, logged in through the broker to the Python session
// peer, which decodes every input message the controller's gestures send.

#include "engine/view/Controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/client.h"
#include "engine/view/PageInfo.h"
#include "engine/view/TouchHandler.h"
#include "engine/view/View.h"
#include "tests/binding/ControllerRig.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::HookCall;
using farview::test::HookRecorder;
using Tessera::Touch;
using Tessera::TouchHandler;
using Strings = std::vector<std::string>;

// A view whose size the tests change through viewWidth and viewHeight; its other overrides do
// nothing.
class TestView : public Tessera::View {
 public:
  explicit TestView(Tessera::Platform* platform) : View(platform) {}
  float width() override { return viewWidth; }
  float height() override { return viewHeight; }
  void resetSurface() override {}
  bool showBackground() override { return true; }
  void hideBackground() override {}
  void retainPageInfo(Tessera::PageInfo*) override {}
  void releasePageInfo(Tessera::PageInfo*) override {}

  float viewWidth = 320;
  float viewHeight = 480;
};

// Records the platform operations in order and answers shouldSendClick as told.
class TestController : public Tessera::Controller {
 public:
  // The platform is kept to make touch handlers on.
  explicit TestController(Tessera::Platform& platform) : Controller(&platform), m_platform(platform) {}

  Strings events;
  bool allowClicks = true;
  // The handler made for the current view; tests drive gestures through it, and it is cleared when
  // the view goes.
  TouchHandler* handler = nullptr;

 protected:
  TouchHandler* createTouchHandler(Tessera::View&, Tessera::GestureResponder& responder) override {
    events.push_back("createTouchHandler");
    return handler = new TouchHandler(m_platform, responder);
  }
  void onAssignedPageInfo(Tessera::PageInfo&) override { events.push_back("assignedPageInfo"); }
  void onUnassigningPageInfo(Tessera::PageInfo&) override { events.push_back("unassigningPageInfo"); }
  void onAssignedView(Tessera::View&) override { events.push_back("assignedView"); }
  void onUnassigningView(Tessera::View&) override {
    events.push_back("unassigningView");
    // Cleared so no test drives a handler of a view that is no longer attached.
    handler = nullptr;
  }
  void onAssignedConnection(Tessera::Connection&) override { events.push_back("assignedConnection"); }
  void onUnassigningConnection(Tessera::Connection& connection) override {
    // Records whether the client still ran when the binding was told, so a test can check the
    // order of telling and stopping.
    events.push_back(std::string("unassigningConnection") +
                     (client_is_running(connection.getClient()) ? " running" : " stopped"));
  }
  void onSessionStarting() override {
    events.push_back(std::string("sessionStarting") + (client_is_running(getClient()) ? " running" : " stopped"));
  }
  void onSessionStopped() override { events.push_back("sessionStopped"); }
  bool shouldSendClick(int x, int y) override {
    events.push_back("shouldSendClick " + std::to_string(x) + "," + std::to_string(y));
    return allowClicks;
  }

 private:
  Tessera::Platform& m_platform;
};

// Every position pair of the touch is the same point, so the touch starts out unmoved.
Touch touchAt(float x, float y) { return Touch{x, y, x, y, x, y, 0}; }

class ControllerSession : public ::testing::Test {
 protected:
  // Hooks are cleared before the rig logs in; the connection is attached later, by start() or by
  // the test itself.
  void SetUp() override {
    HookRecorder::instance().clear();
    rig = std::make_unique<farview::test::ControllerRig>(platform);
    controller.setView(&view);
    controller.setPageInfo(&page);
  }
  void TearDown() override {
    // The controller is detached while the rig's connection still exists.
    controller.detachAll();
    rig.reset();
  }
  // Attaches the logged-in connection, which starts the session, and forgets what that sent.
  void start() {
    controller.setConnection(&rig->connection());
    ASSERT_TRUE(client_is_running(rig->connection().getClient()));
    // Drains what attaching sent (the viewport and the clipboard), so tests see only their own
    // gestures.
    rig->messages();
    controller.events.clear();
  }
  // What the peer decoded, without the keep-alive answers.
  Strings inputs() {
    Strings out;
    for (const std::string& m : rig->messages()) {
      // m[0] reads the type letter of each decoded message; 'p' is the keep-alive answer.
      if (m[0] != 'p') out.push_back(m);
    }
    return out;
  }
  // A view point maps to the host as src + view / scale: with src 0 and scale 0.5, the view point
  // (100, 200) is the host point (200, 400).
  void setPage(float srcX, float srcY, float srcWidth, float srcHeight, float scale, float offsetX = 0,
               float offsetY = 0) {
    page.srcX = srcX;
    page.srcY = srcY;
    page.srcWidth = srcWidth;
    page.srcHeight = srcHeight;
    page.scale = scale;
    page.clientOffsetX = offsetX;
    page.clientOffsetY = offsetY;
  }
  void down(Touch& t) { controller.handler->touchesBegan({&t}); }
  void up(Touch& t) { controller.handler->touchesEnded({&t}); }
  void moveTo(Touch& t, float x, float y) {
    t.prevX = t.x;
    t.prevY = t.y;
    t.x = x;
    t.y = y;
    controller.handler->touchesMoved({&t});
  }
  // Eight steps of 1/15 s, about 0.53 s, firing only the handler's timers at each step.
  void pollLongPress() {
    for (int i = 0; i < 8; ++i) {
      platform.time += 1.0 / 15;
      for (const auto& timer : platform.timers()) {
        if (timer.listener == controller.handler) platform.fireTimer(timer.handle);
      }
    }
  }
  // The controller's own timer, set after a long press ends; INVALID_HANDLE when none is set.
  unsigned touchTimer() const {
    for (const auto& timer : platform.timers()) {
      if (timer.listener == &controller) return timer.handle;
    }
    return Tessera::Platform::INVALID_HANDLE;
  }

  farview::test::UrlTestPlatform platform;
  std::unique_ptr<farview::test::ControllerRig> rig;
  TestView view{&platform};
  Tessera::PageInfo page{Tessera::Platform::ORIENTATION_PORTRAIT};
  TestController controller{platform};
};

TEST_F(ControllerSession, AttachingALoggedInConnectionResetsThePageAndSendsTheClipboardBeforeStarting) {
  platform.clipboard = "a b&c/\xC3\xA9";
  controller.setConnection(&rig->connection());
  EXPECT_EQ(controller.events.back(), "sessionStarting stopped");
  EXPECT_TRUE(client_is_running(rig->connection().getClient()));
  Strings sent = rig->messages();
  ASSERT_GE(sent.size(), 2u);
  // The page fits the 1024-pixel host width into 320 view points (scale 320/1024 = 0.3125), and
  // the viewport's 640×960 is twice the view's 320×480.
  EXPECT_EQ(sent[0], "v 0 0 1024 768 640 960");
  EXPECT_EQ(sent[1], "c set_clipboard a%20b%26c%2F%C3%A9");  // before anything of the receive thread
  EXPECT_FLOAT_EQ(page.scale, 0.3125f);

  // Logging in again while the client runs starts nothing.
  controller.onConnectionLoginSucceeded(rig->connection(), Json::Value());
  EXPECT_EQ(inputs(), Strings{});
}

TEST_F(ControllerSession, ALongClipboardIsCutBetweenWholeCharacters) {
  std::string text;
  // 300 two-byte characters; the expected text keeps 40 of them (240 escaped characters) and never
  // splits the two bytes of one character.
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  platform.clipboard = text;
  controller.setConnection(&rig->connection());
  std::string expected = "c set_clipboard ";
  for (int i = 0; i < 40; ++i) expected += "%C3%A9";
  Strings sent = rig->messages();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1], expected);
}

TEST_F(ControllerSession, ATapClicksThePagePointUnderTheFinger) {
  start();
  setPage(0, 0, 640, 768, 0.5f);
  Touch t = touchAt(100, 200);
  down(t);
  up(t);
  // At scale 0.5 the view point (100, 200) becomes the host point (200, 400): a press with button
  // 1, then a release.
  EXPECT_EQ(controller.events, Strings{"shouldSendClick 200,400"});
  auto clicks = HookRecorder::instance().calls(HookCall::MouseClicked);
  ASSERT_EQ(clicks.size(), 1u);
  // The click hook gets the view point, not the host point.
  EXPECT_EQ(clicks[0].a, 100);
  EXPECT_EQ(clicks[0].b, 200);
  EXPECT_EQ(inputs(), (Strings{"m 200 400 0 1 0", "m 200 400 0 0 0"}));

  // With clicks refused, nothing is sent and the hook count stays at one.
  controller.allowClicks = false;
  down(t);
  up(t);
  EXPECT_EQ(inputs(), Strings{});
  EXPECT_EQ(HookRecorder::instance().count(HookCall::MouseClicked), 1u);
}

TEST_F(ControllerSession, AClickSoonAndNearTheLastPressGoesToThePointer) {
  start();
  struct Case {
    double seconds;
    float dx, dy;
    const char* sent;
  };
  // A click within 0.5 s and less than 5 view points from the press sends 0 0 instead of its page
  // point: 0.49 s gives 0 0 and 0.5 s gives 200 400; 4.9 points gives 0 0, while (3, 4), at
  // distance exactly 5, gives (100+3)/0.5 = 206 and (200+4)/0.5 = 408.
  const Case cases[] = {
      {0.49, 0, 0, "0 0"},     {0.5, 0, 0, "200 400"},    {0.1, 4.9f, 0, "0 0"},
      {0.1, 5, 0, "210 400"},  {0.1, 3, 4, "206 408"},    {0.1, 3, 3.9f, "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s, " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    setPage(0, 0, 640, 768, 0.5f);
    platform.time = 2000;
    // The press is sent as a move without buttons at 200 400 and starts the timing.
    controller.onTouchMoved(touchAt(100, 200));  // a press at (100, 200), no pan
    platform.time = 2000 + c.seconds;
    controller.onTap(touchAt(100 + c.dx, 200 + c.dy));
    EXPECT_EQ(inputs(), (Strings{"m 200 400 0 0 0", std::string("m ") + c.sent + " 0 1 0",
                                 std::string("m ") + c.sent + " 0 0 0"}));
  }
}

TEST_F(ControllerSession, PansAtTheRightEdgeBecomeWholePixelScrolls) {
  start();
  // 864 + 160 = 1024, so the page can move no further right and each pan becomes a host scroll
  // instead.
  setPage(864, 0, 160, 240, 2.0f);  // the right edge of the 1024-pixel host display
  controller.pan(-0.5f, 0);
  EXPECT_EQ(inputs(), Strings{});  // below one view point: nothing moves
  controller.pan(-1, 0);
  // One view point at scale 2 is half a host pixel; the second such pan completes a whole pixel.
  EXPECT_EQ(inputs(), Strings{});  // half a host pixel carried
  controller.pan(-1, 0);
  EXPECT_EQ(inputs(), Strings{"s 1 0"});
  EXPECT_FLOAT_EQ(page.srcX, 864);
}

TEST_F(ControllerSession, SetScaleKeepsTheCentreAndStopsAtTheHostWidth) {
  start();
  controller.setScale(1);
  controller.setScale(2);
  controller.setScale(0.1f);
  // Each scale keeps the centre (512, 384): at scale 1 the 320×480 source starts at (1024−320)/2 =
  // 352 and (768−480)/2 = 144; at scale 2, 160×240 starts at 432, 264; 0.1 is raised to the
  // host-width scale 0.3125, showing the whole display.
  EXPECT_EQ(inputs(), (Strings{"v 352 144 320 480 640 960", "v 432 264 160 240 640 960", "v 0 0 1024 768 640 960"}));
  // Zero, negative, NaN and infinite scales send nothing and leave the scale as it was.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    controller.setScale(bad);
  }
  EXPECT_EQ(inputs(), Strings{});
  EXPECT_FLOAT_EQ(page.scale, 0.3125f);
}

TEST_F(ControllerSession, ScrollToTopReachesTheTopAtScaleTwo) {
  start();
  // srcY 100.5 and an offset of 30 both go to zero, with the source size kept.
  setPage(0, 100.5f, 160, 240, 2, 0, 30);
  controller.onScrollToTop();
  EXPECT_EQ(inputs(), Strings{"v 0 0 160 240 640 960"});
  EXPECT_EQ(page.srcY, 0);
  EXPECT_EQ(page.clientOffsetY, 0);
}

TEST_F(ControllerSession, ThreeFingerSwipesGoBackAndForward) {
  start();
  struct Case {
    float dx, dy;
    Strings sent;
  };
  // A horizontal three-finger swipe goes back (left) or forward (right); vertical ones send
  // nothing.
  const Case cases[] = {{-30, 0, {"c backward"}}, {30, 0, {"c forward"}}, {0, -30, {}}, {0, 30, {}}};
  for (const Case& c : cases) {
    Touch t[3] = {touchAt(100, 100), touchAt(110, 100), touchAt(120, 100)};
    controller.handler->touchesBegan({&t[0], &t[1], &t[2]});
    for (Touch& f : t) {
      f.x += c.dx;
      f.y += c.dy;
    }
    controller.handler->touchesMoved({&t[0], &t[1], &t[2]});
    controller.handler->touchesEnded({&t[0], &t[1], &t[2]});
    EXPECT_EQ(inputs(), c.sent) << c.dx << "," << c.dy;
  }
}

TEST_F(ControllerSession, TwoFingerTapClicksButtonFourOnlyInModeOne) {
  start();
  for (int mode : {0, 1}) {
    controller.twoFingerTap = mode;
    Touch a = touchAt(100, 100), b = touchAt(200, 100);
    controller.handler->touchesBegan({&a, &b});
    controller.handler->touchesEnded({&a, &b});
  }
  // Mode 0 sends nothing; mode 1 presses and releases button 4 at 0 0.
  EXPECT_EQ(inputs(), (Strings{"m 0 0 0 4 0", "m 0 0 0 0 0"}));
}

TEST_F(ControllerSession, LongPressThenASecondTouchDragsWithTheButtonHeld) {
  start();
  controller.twoFingerMove = 1;
  setPage(0, 0, 640, 768, 0.5f);
  Touch first = touchAt(100, 200);
  down(first);
  pollLongPress();
  EXPECT_TRUE(view.loupeEnabled);
  moveTo(first, 110, 200);
  up(first);
  EXPECT_NE(touchTimer(), Tessera::Platform::INVALID_HANDLE);
  // The long press moves the pointer without buttons; lifting the finger leaves the controller's
  // timer waiting for a second touch.
  EXPECT_EQ(inputs(), (Strings{"m 200 400 0 0 0", "m 220 400 0 0 0"}));

  platform.time += 0.2;
  Touch second = touchAt(120, 200);
  down(second);
  // A second touch 0.2 s later cancels that timer and drags with button 1 held: 120 → 240, 130 →
  // 260, then the release.
  EXPECT_EQ(touchTimer(), Tessera::Platform::INVALID_HANDLE);
  moveTo(second, 130, 200);
  up(second);
  EXPECT_FALSE(view.loupeEnabled);
  EXPECT_EQ(inputs(), (Strings{"m 240 400 0 1 0", "m 260 400 0 1 0", "m 0 0 0 0 0"}));
}

TEST_F(ControllerSession, ALongPressWhoseFingerDoesNotComeBackEndsQuietly) {
  start();
  setPage(0, 0, 640, 768, 0.5f);
  Touch first = touchAt(100, 200);
  down(first);
  pollLongPress();
  up(first);
  // Firing the waiting timer ends the long press: the loupe closes and a later touch sends nothing
  // more.
  platform.fireTimer(touchTimer());
  EXPECT_FALSE(view.loupeEnabled);
  Touch second = touchAt(150, 250);
  down(second);
  EXPECT_EQ(inputs(), Strings{"m 200 400 0 0 0"});  // only the long press itself
}

TEST_F(ControllerSession, ResizingRefitsThePageToTheNewView) {
  start();
  view.viewWidth = 480;
  view.viewHeight = 320;
  platform.orientation = Tessera::Platform::ORIENTATION_LANDSCAPE_LEFT;
  page.clientOffsetX = 12;
  controller.onViewResized();
  EXPECT_EQ(page.orientation, Tessera::Platform::ORIENTATION_LANDSCAPE_LEFT);
  EXPECT_EQ(page.clientOffsetX, 0);
  // Landscape makes the view 960×640; fitting the 1024-pixel width gives 1024 × 640 / 960 ≈ 682.7
  // host rows, sent as 682.
  EXPECT_EQ(inputs(), Strings{"v 0 0 1024 682 960 640"});
}

TEST_F(ControllerSession, DetachingTellsTheBindingBeforeStoppingTheClient) {
  start();
  // Setting the same connection again changes nothing and tells nothing.
  controller.setConnection(&rig->connection());  // the same connection: nothing
  EXPECT_EQ(controller.events, Strings{});
  controller.setConnection(nullptr);
  EXPECT_EQ(controller.events, (Strings{"unassigningConnection running", "sessionStopped"}));
  // The stop closes the socket; the receive thread then cleans up on its own.
  farview::test::waitUntil([&] { return !client_is_running(rig->connection().getClient()); });
  EXPECT_FALSE(client_is_running(rig->connection().getClient()));
}

TEST_F(ControllerSession, WithoutARunningClientGesturesSendNothingAndKeepTheGeometry) {
  // start() is never called, so no client runs and every gesture leaves the page as set.
  setPage(100, 100, 320, 480, 1, 5, 5);
  controller.pan(-50, -50);
  controller.setScale(2);
  controller.onScrollToTop();
  controller.onTap(touchAt(10, 10));
  controller.onSwipe(TouchHandler::SWIPE_RIGHT);
  EXPECT_EQ(page.srcX, 100);
  EXPECT_EQ(page.srcY, 100);
  EXPECT_EQ(page.scale, 1);
  EXPECT_EQ(page.clientOffsetY, 5);
  EXPECT_EQ(inputs(), Strings{});
}

Tessera::PageInfo* pageOf(const Tessera::View& view) { return view.pageInfo(); }
bool resetRequested(const Tessera::View& view) { return view.resetFlag(); }

// Setting a view makes a touch handler for it; a page given before or after moves with the view,
// and setting the same view again adds no events.
TEST(ControllerLifecycle, AttachingAndDetachingPageAndView) {
  farview::test::UrlTestPlatform platform;
  TestView first(&platform), second(&platform);
  Tessera::PageInfo page(Tessera::Platform::ORIENTATION_PORTRAIT);
  TestController controller(platform);

  controller.setView(&first);
  ASSERT_NE(controller.handler, nullptr);
  controller.setPageInfo(&page);
  EXPECT_EQ(pageOf(first), &page);
  EXPECT_FALSE(resetRequested(first));  // same orientation: only the viewport, and there is no client
  controller.setView(&second);
  EXPECT_EQ(pageOf(first), nullptr);
  EXPECT_EQ(pageOf(second), &page);
  controller.setView(&second);
  EXPECT_EQ(controller.events, (Strings{"createTouchHandler", "assignedView", "assignedPageInfo", "unassigningView",
                                        "createTouchHandler", "assignedView"}));

  // A page made for another orientation is refitted: the view is told to rebuild its surface.
  Tessera::PageInfo landscape(Tessera::Platform::ORIENTATION_LANDSCAPE_LEFT);
  controller.events.clear();
  controller.setPageInfo(&landscape);
  // The platform is portrait, so a landscape page asks the view to rebuild its surface.
  EXPECT_TRUE(resetRequested(second));
  // Detaching the page leaves the view no pointer to a record the binding may free.
  controller.setPageInfo(nullptr);
  EXPECT_EQ(pageOf(second), nullptr);
  EXPECT_EQ(controller.events, (Strings{"unassigningPageInfo", "assignedPageInfo", "unassigningPageInfo"}));

  controller.setPageInfo(&page);
  controller.events.clear();
  controller.detachAll();
  EXPECT_EQ(controller.events, (Strings{"unassigningPageInfo", "unassigningView"}));
  EXPECT_EQ(pageOf(second), nullptr);
  EXPECT_EQ(controller.getPageInfo(), nullptr);
  EXPECT_EQ(controller.getView(), nullptr);
  // Detaching everything leaves no platform timers behind.
  EXPECT_TRUE(platform.timers().empty());
}

// Destroying a controller that still holds a page or a view fails an assertion whose text the
// death tests match.
TEST(ControllerLifecycleDeathTest, DestroyingWhatIsStillAttachedIsAProgrammingError) {
  farview::test::UrlTestPlatform platform;
  Tessera::PageInfo page(Tessera::Platform::ORIENTATION_PORTRAIT);
  EXPECT_DEATH(
      {
        TestController controller(platform);
        controller.setPageInfo(&page);
      },
      "!m_pageInfo");
  TestView view(&platform);
  EXPECT_DEATH(
      {
        TestController controller(platform);
        controller.setView(&view);
      },
      "!m_view");
}

}  // namespace
