#include <gtest/gtest.h>

#include "device/ui/Application.h"
#include "device/ui/View.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;

void expectRect(const Rect& expected, const Rect& actual, const std::string& what) {
  EXPECT_NEAR(expected.x(), actual.x(), 1e-9) << what;
  EXPECT_NEAR(expected.y(), actual.y(), 1e-9) << what;
  EXPECT_NEAR(expected.width(), actual.width(), 1e-9) << what;
  EXPECT_NEAR(expected.height(), actual.height(), 1e-9) << what;
}

TEST(ViewGeometry, PointsConvertThroughNestedAndTurnedViews) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  struct Case {
    const char* name;
    int turns;           // of the middle view
    Point inChild;       // a point in the child
    Point inWindow;      // where it is in the window
  };
  // The middle view is 200 x 100 (bounds) centred at (150, 250); the child sits at (10, 20) in it.
  for (const Case& c : {Case{"upright", 0, {0, 0}, {60, 220}}, Case{"upright, inner point", 0, {5, 5}, {65, 225}},
                        Case{"quarter turn clockwise", 1, {0, 0}, {180, 160}},
                        Case{"half turn", 2, {0, 0}, {240, 280}}, Case{"quarter turn back", 3, {0, 0}, {120, 340}}}) {
    auto top = View::make(Rect(0, 0, 320, 480));
    auto middle = View::make(Rect(50, 200, 200, 100));
    auto child = View::make(Rect(10, 20, 30, 30));
    top->addSubview(middle);
    middle->addSubview(child);
    middle->setRotation(QuarterTurns::of(c.turns));
    const Point p = child->convertPointTo(c.inChild, top.get());
    EXPECT_NEAR(c.inWindow.x, p.x, 1e-9) << c.name;
    EXPECT_NEAR(c.inWindow.y, p.y, 1e-9) << c.name;
    const Point back = child->convertPointFrom(p, top.get());
    EXPECT_NEAR(c.inChild.x, back.x, 1e-9) << c.name;
    EXPECT_NEAR(c.inChild.y, back.y, 1e-9) << c.name;
    // A turned view's frame is its bounding box in the superview.
    const Rect frame = middle->frame();
    EXPECT_NEAR(150, centerOf(frame).x, 1e-9) << c.name;
    EXPECT_EQ(c.turns % 2 ? 100.0 : 200.0, frame.width()) << c.name;
  }
}

TEST(ViewGeometry, RectanglesConvertBetweenSiblingsAndTheWindow) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  auto top = View::make(Rect(0, 0, 320, 480));
  auto a = View::make(Rect(10, 10, 100, 100));
  auto b = View::make(Rect(200, 300, 50, 50));
  top->addSubview(a);
  top->addSubview(b);
  b->setRotation(QuarterTurns::of(1));
  expectRect(Rect(10, 10, 20, 10), a->convertRectTo(Rect(0, 0, 20, 10), nullptr), "a to window");
  expectRect(Rect(0, 0, 20, 10), b->convertRectFrom(Rect(230, 290, 10, 20), a.get()), "a into b");
  // Through the turn: b's (0, 0)-(20, 10) lies along its turned axes in the window.
  expectRect(Rect(240, 300, 10, 20), b->convertRectTo(Rect(0, 0, 20, 10), nullptr), "b to window");
}

TEST(ViewGeometry, AutoresizingFollowsTheMaskBits) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  struct Case {
    unsigned mask;
    Rect expected;  // after the superview grows from 100 x 100 to 200 x 150
  };
  for (const Case& c : {Case{0, Rect(10, 10, 20, 20)}, Case{2, Rect(10, 10, 120, 20)}, Case{1, Rect(110, 10, 20, 20)},
                        Case{4, Rect(10, 10, 20, 20)}, Case{5, Rect(22.5, 10, 20, 20)},
                        Case{18, Rect(10, 10, 120, 70)}, Case{8, Rect(10, 60, 20, 20)},
                        Case{32, Rect(10, 10, 20, 20)}, Case{40, Rect(10, 16.25, 20, 20)},
                        Case{63, Rect(20, 15, 40, 30)}}) {
    auto super = View::make(Rect(0, 0, 100, 100));
    auto child = View::make(Rect(10, 10, 20, 20));
    child->setAutoresizingMask(c.mask);
    super->addSubview(child);
    super->setFrame(Rect(0, 0, 200, 150));
    expectRect(c.expected, child->frame(), "mask " + std::to_string(c.mask));
  }
  // "Autoresizes subviews" off stops it.
  auto super = View::make(Rect(0, 0, 100, 100));
  auto child = View::make(Rect(10, 10, 20, 20));
  child->setAutoresizingMask(18);
  super->setAutoresizesSubviews(false);
  super->addSubview(child);
  super->setFrame(Rect(0, 0, 200, 150));
  expectRect(Rect(10, 10, 20, 20), child->frame(), "not autoresizing");
}

TEST(ViewGeometry, FrameObserversHearEverySettingAutoresizingIncluded) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  auto super = View::make(Rect(0, 0, 100, 100));
  auto child = View::make(Rect(0, 0, 100, 100));
  child->setAutoresizingMask(18);
  super->addSubview(child);
  auto owner = std::make_shared<int>(0);
  std::vector<Rect> seen;
  child->addFrameObserver(owner, [&](View& v) { seen.push_back(v.frame()); });
  child->setFrame(Rect(0, 0, 100, 100));  // unchanged: still told
  super->setFrame(Rect(0, 0, 50, 60));
  ASSERT_EQ(2u, seen.size());
  expectRect(Rect(0, 0, 50, 60), seen[1], "autoresized");
  owner.reset();  // a dead observer is dropped
  child->setFrame(Rect(1, 1, 2, 2));
  EXPECT_EQ(2u, seen.size());

  std::vector<bool> hidden;
  auto hiddenOwner = std::make_shared<int>(0);
  child->addHiddenObserver(hiddenOwner, [&](View&, bool h) { hidden.push_back(h); });
  child->setHidden(true);
  child->setHidden(true);
  child->setHidden(false);
  EXPECT_EQ((std::vector<bool>{true, false}), hidden);
}

TEST(ViewGeometry, ApplicationFramesAndRootViewsFollowTheInterfaceOrientation) {
  struct Case {
    DeviceProfile profile;
    InterfaceOrientation orientation;
    Rect applicationFrame;
    Rect statusBar;
    Size rootBounds;
  };
  const DeviceProfile phone;
  const DeviceProfile pad = test::padProfile();
  for (const Case& c : {Case{phone, InterfaceOrientation::Portrait, Rect(0, 20, 320, 460), Rect(0, 0, 320, 20), {320, 460}},
                        Case{phone, InterfaceOrientation::LandscapeLeft, Rect(20, 0, 300, 480), Rect(0, 0, 20, 480), {480, 300}},
                        Case{phone, InterfaceOrientation::LandscapeRight, Rect(0, 0, 300, 480), Rect(300, 0, 20, 480), {480, 300}},
                        Case{phone, InterfaceOrientation::PortraitUpsideDown, Rect(0, 0, 320, 460), Rect(0, 460, 320, 20), {320, 460}},
                        Case{pad, InterfaceOrientation::LandscapeLeft, Rect(20, 0, 748, 1024), Rect(0, 0, 20, 1024), {1024, 748}}}) {
    UiFixture ui(c.profile);
    ui.driver.rotate(c.orientation);
    const std::string what = std::to_string(static_cast<int>(c.orientation));
    EXPECT_EQ(c.orientation, ui.app.statusBarOrientation()) << what;
    expectRect(c.applicationFrame, ui.app.applicationFrame(), what);
    expectRect(c.statusBar, ui.app.statusBarFrame(), what);
    expectRect(c.applicationFrame, ui.rootView().frame(), what);  // portrait-shaped frame
    EXPECT_EQ(c.rootBounds, ui.rootView().bounds().size) << what;
    expectRect(Rect(Point{}, ui.app.screenBounds().size), ui.app.window().frame(), what);  // never turns
  }
}

TEST(ViewGeometry, TagsAreFoundDepthFirst) {
  const MainLoop mainLoop(MainLoop::ClockMode::Virtual);  // views live on the main loop's thread
  auto top = View::make();
  auto a = View::make();
  auto b = View::make();
  auto deep = View::make();
  a->setTag(1);
  deep->setTag(2);
  b->setTag(2);
  top->addSubview(a);
  a->addSubview(deep);
  top->addSubview(b);
  EXPECT_EQ(deep.get(), top->viewWithTag(2));
  EXPECT_EQ(a.get(), top->viewWithTag(1));
  EXPECT_EQ(nullptr, top->viewWithTag(7));
}

}  // namespace
}  // namespace farview::device
