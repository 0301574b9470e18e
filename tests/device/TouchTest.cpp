/*
 * Drives a test user interface through its input driver and checks how touches are delivered: one
 * set per event with the same touch objects from down to up, dropping extra fingers on a
 * single-touch view, hit testing that skips hidden, nearly transparent, non-interactive and
 * clipped views, forwarding to a controller, cancellation and tap counts, the status-bar tap that
 * scrolls a scroll view to the top, and dropping a posted call once its view is gone. TouchLog
 * records each phase with its touch ids and keeps the last set, so tests can compare sets across
 * phases. Each test builds its own UiFixture on a virtual clock.
 */
#include <gtest/gtest.h>

#include "device/ui/ScrollView.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;

// A view that records the touches it is given.
class TouchLog : public View {
 public:
  using View::View;
  // One delivery: the phase name and the ids of the touches in the set, in the set's order.
  struct Call {
    std::string phase;
    std::vector<std::uint64_t> ids;
  };
  void touchesBegan(const TouchSet& t) override { add("began", t); }
  void touchesMoved(const TouchSet& t) override { add("moved", t); }
  void touchesEnded(const TouchSet& t) override { add("ended", t); }
  void touchesCancelled(const TouchSet& t) override { add("cancelled", t); }
  std::vector<Call> calls;
  TouchSet lastSet;

 private:
  // Every phase handler goes through here, so calls holds one entry per delivery and lastSet
  // always holds the most recent set.
  void add(const char* phase, const TouchSet& t) {
    Call c{phase, {}};
    for (auto& touch : t) c.ids.push_back(touch->id());
    calls.push_back(c);
    lastSet = t;
  }
};

TEST(Touches, TwoFingersInOneEventArriveAsOneSetWithStableIdentities) {
  UiFixture ui;
  auto view = View::make<TouchLog>(Rect(0, 0, 320, 400));
  view->setMultipleTouchEnabled(true);
  ui.rootView().addSubview(view);
  // Both fingers come down in one event, so the view gets a single began call with two ids rather
  // than two calls.
  ui.driver.down({{0, {100, 100}}, {1, {200, 100}}});
  const TouchSet began = view->lastSet;
  ui.driver.move({{0, {110, 100}}, {1, {190, 100}}});
  ui.driver.up({{0, {110, 100}}, {1, {190, 100}}});
  ASSERT_EQ(3u, view->calls.size());
  EXPECT_EQ(2u, view->calls[0].ids.size());
  // The two fingers must have distinct ids; the loop below then checks that the same ids, in the
  // same order, reach every phase.
  EXPECT_NE(view->calls[0].ids[0], view->calls[0].ids[1]);
  for (auto& c : view->calls) EXPECT_EQ(view->calls[0].ids, c.ids) << c.phase;
  EXPECT_EQ(began, view->lastSet);  // the same touch objects from down to up
  // The finger went down at screen (100, 100) and ended at (110, 100); the root view sits below
  // the 20-point status bar, so in the view that is (110, 80).
  EXPECT_EQ((Point{110, 80}), began[0]->locationInView(view.get()));  // the last location, in the view
  EXPECT_EQ(TouchPhase::Ended, began[0]->phase());
}

TEST(Touches, ASecondFingerOnASingleTouchViewIsDropped) {
  UiFixture ui;
  auto view = View::make<TouchLog>(Rect(0, 0, 320, 400));
  EXPECT_FALSE(view->isMultipleTouchEnabled());  // off by default
  ui.rootView().addSubview(view);
  ui.driver.down({{0, {100, 100}}});
  // With multiple touch off, this second finger is never delivered, and its later move and up
  // carry only finger 0, giving three calls of one id each.
  ui.driver.down({{1, {200, 100}}});
  ui.driver.move({{0, {101, 100}}, {1, {201, 100}}});
  ui.driver.up({{0, {101, 100}}, {1, {201, 100}}});
  ASSERT_EQ(3u, view->calls.size());
  for (auto& c : view->calls) EXPECT_EQ(1u, c.ids.size()) << c.phase;

  // Two landing together: only the first.
  view->calls.clear();
  // Both fingers land in the same event; the view still receives a single began call holding just
  // one of them.
  ui.driver.down({{0, {100, 100}}, {1, {200, 100}}});
  ASSERT_EQ(1u, view->calls.size());
  EXPECT_EQ(1u, view->calls[0].ids.size());
}

TEST(Touches, HiddenTransparentAndNonInteractiveViewsAreNotHit) {
  struct Case {
    const char* name;
    std::function<void(View&)> change;
    bool hit;
  };
  // Each case changes only the container; its child over is untouched, so a miss shows that the
  // container's state hides the whole subtree from hit testing. An alpha of 0.005 misses while
  // 0.01 hits.
  for (const Case& c : {Case{"plain", [](View&) {}, true}, Case{"hidden", [](View& v) { v.setHidden(true); }, false},
                        Case{"alpha 0.005", [](View& v) { v.setAlpha(0.005); }, false},
                        Case{"alpha 0.01", [](View& v) { v.setAlpha(0.01); }, true},
                        Case{"not interactive", [](View& v) { v.setUserInteractionEnabled(false); }, false}}) {
    UiFixture ui;
    auto under = View::make<TouchLog>(Rect(0, 0, 320, 400));
    auto container = View::make(Rect(50, 50, 100, 100));
    auto over = View::make<TouchLog>(Rect(0, 0, 100, 100));
    ui.rootView().addSubview(under);
    ui.rootView().addSubview(container);
    container->addSubview(over);
    c.change(*container);
    // Screen (100, 120) is root (100, 100), which is (50, 50) inside the container and so inside
    // over. A tap is a began and an ended, hence two calls for whichever view is hit.
    ui.driver.tap(Point{100, 100 + 20});
    EXPECT_EQ(c.hit ? 2u : 0u, over->calls.size()) << c.name;
    EXPECT_EQ(c.hit ? 0u : 2u, under->calls.size()) << c.name;
  }
}

TEST(Touches, ClippingLimitsHitsToTheBounds) {
  for (bool clips : {false, true}) {
    UiFixture ui;
    auto container = View::make(Rect(0, 0, 50, 50));
    auto wide = View::make<TouchLog>(Rect(0, 0, 200, 50));
    ui.rootView().addSubview(container);
    container->addSubview(wide);
    container->setClipsToBounds(clips);
    // The tap lands at root (100, 20): outside the 50-point-wide container but inside its
    // 200-point-wide child, so the child is hit only while the container does not clip.
    ui.driver.tap(Point{100, 40});
    EXPECT_EQ(clips ? 0u : 2u, wide->calls.size()) << clips;
  }
}

TEST(Touches, AViewsTouchesReachItsController) {
  UiFixture ui;
  ui.driver.tap(Point{100, 100});
  // The root view has no subviews here, so the tap goes to its controller; only touchesBegan is
  // logged because RecordingController overrides only that phase.
  EXPECT_EQ((std::vector<std::string>{"root.touchesBegan"}), ui.log);
}

TEST(Touches, CancellationReachesEveryViewWithLiveTouchesAndTapsCount) {
  UiFixture ui;
  auto a = View::make<TouchLog>(Rect(0, 0, 100, 100));
  auto b = View::make<TouchLog>(Rect(200, 0, 100, 100));
  ui.rootView().addSubview(a);
  ui.rootView().addSubview(b);
  // One finger on each view, so the cancellation must reach two different views, each with a began
  // followed by a cancelled.
  ui.driver.down({{0, {50, 70}}, {1, {250, 70}}});
  ui.driver.cancelTouches();
  ASSERT_EQ(2u, a->calls.size());
  EXPECT_EQ("cancelled", a->calls[1].phase);
  EXPECT_EQ("cancelled", b->calls[1].phase);
  ui.driver.doubleTap(Point{50, 70});
  // The second tap of a double tap reports a count of 2; after the pause below, a fresh tap at the
  // same point starts again from 1.
  EXPECT_EQ(2, a->lastSet.front()->tapCount());
  ui.driver.wait(1);
  ui.driver.tap(Point{50, 70});
  EXPECT_EQ(1, a->lastSet.front()->tapCount());
}

// Counts how often the status-bar tap asks the scroll view and answers with a fixed value.
class ScrollRecorder : public ScrollViewDelegate {
 public:
  bool scrollViewShouldScrollToTop(ScrollView&) override {
    ++asked;
    return answer;
  }
  int asked = 0;
  bool answer = true;
};

TEST(Touches, StatusBarTapAsksTheOneEligibleScrollView) {
  struct Case {
    const char* name;
    std::vector<double> offsets;  // one scroll view each
    bool answer;
    int asked;
    double finalOffset;  // of the first
  };
  // Only a sole scroll view below the top is asked; at the top nobody is asked, and with two
  // scroll views nobody is asked and the first keeps its offset of 1. A refusal leaves the offset
  // where it was.
  for (const Case& c : {Case{"one below the top", {1}, true, 1, 0}, Case{"refused", {1}, false, 1, 1},
                        Case{"at the top", {0}, true, 0, 0}, Case{"two", {1, 5}, true, 0, 1},
                        Case{"none", {}, true, 0, 0}}) {
    UiFixture ui;
    auto delegate = std::make_shared<ScrollRecorder>();
    delegate->answer = c.answer;
    std::vector<std::shared_ptr<ScrollView>> views;
    for (double offset : c.offsets) {
      // A zero-sized frame still makes the scroll view a candidate for the status-bar tap.
      auto scroll = View::make<ScrollView>(Rect());  // an empty frame counts
      scroll->setContentOffset(Point{0, offset});
      scroll->setDelegate(delegate);
      ui.rootView().addSubview(scroll);
      views.push_back(scroll);
    }
    ui.driver.tapStatusBar();
    EXPECT_EQ(c.asked, delegate->asked) << c.name;
    if (!views.empty()) {
      EXPECT_EQ(c.finalOffset, views[0]->contentOffset().y) << c.name;
    }
  }
}

TEST(Touches, CallsForADeadObjectAreDropped) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  Application app(loop, DeviceProfile{});
  auto view = View::make();
  // This posts work for the view onto the loop; the view is then released before the loop runs.
  view->setNeedsDisplayFromAnyThread(loop);
  const std::weak_ptr<View> weak = view;
  view.reset();
  // Running the loop after the release must not keep the view alive: the posted call for it is
  // dropped and the weak pointer stays expired.
  loop.advance(std::chrono::milliseconds(10));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace farview::device
