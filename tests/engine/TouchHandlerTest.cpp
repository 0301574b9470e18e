/*
 * Drives a TouchHandler with scripted finger tracks and checks the exact sequence of gesture
 * callbacks it makes, plus which of its timers are still scheduled afterwards. Fingers keeps five
 * Touch records that the handler sees through pointers, updates the previous position before each
 * move, and advances the TestPlatform clock and fires the handler's repeating poll and momentum
 * timers by hand. RecordingResponder turns each callback into one line of text, so a case compares
 * a whole vector of lines. Each table case runs on a fresh Fingers; two further tests cover
 * destruction and stale timer callbacks.
 */
#include "engine/view/TouchHandler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestPlatform.h"

namespace {

using Tessera::Touch;
using Tessera::TouchHandler;

// Formats two doubles into a 64-byte buffer; snprintf truncates anything longer instead of
// overrunning it.
std::string format(const char* fmt, double a, double b) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

// Position to one decimal, so float noise such as 108.01 prints as 108.0.
std::string at(const Touch& t) { return format("%.1f,%.1f", t.x, t.y); }
// The last movement of this record: x 140 with prevX 120 prints 20.0,0.0; momentum lines keep the
// position and change only this step.
std::string step(const Touch& t) { return format("%.1f,%.1f", t.x - t.prevX, t.y - t.prevY); }

// Writes every gesture it receives as one line of text.
class RecordingResponder : public Tessera::GestureResponder {
 public:
  void onTouchBegan(const Touch& t) override { calls.push_back("began " + at(t)); }
  void onTouchMoved(const Touch& t) override { calls.push_back("moved " + at(t) + " by " + step(t)); }
  void onTouchEnded() override { calls.push_back("ended"); }
  void onTap(const Touch& t) override { calls.push_back("tap " + at(t)); }
  void onLongPress(const Touch& t) override { calls.push_back("long " + at(t)); }
  void onTwoFingerTouchBegan(const Touch& t) override {
    calls.push_back("2began " + at(t) + format(" from %.1f,%.1f", t.startX, t.startY));
  }
  void onTwoFingerTouchMoved(const Touch& t) override { calls.push_back("2moved " + at(t) + " by " + step(t)); }
  void onTwoFingerTouchEnded() override { calls.push_back("2ended"); }
  void onTwoFingerTap(const Touch& t) override { calls.push_back("2tap " + at(t)); }
  // The direction indexes "UDLR", so the values 0 to 3 print as U, D, L and R.
  void onSwipe(int direction) override { calls.push_back(std::string("swipe ") + "UDLR"[direction]); }
  void onScrollToTop() override { calls.push_back("top"); }
  // Three decimals; the second argument is ignored by the format.
  void setScale(float s) override { calls.push_back(format("scale %.3f", s, 0)); }
  // Cases set scale and twoFingerMoveScroll before the script to choose the pinch's starting scale
  // and whether two-finger drags get momentum.
  float getScale() override { return scale; }
  bool isTwoFingerMoveScroll() override { return twoFingerMoveScroll; }

  std::vector<std::string> calls;
  float scale = 1.0f;
  bool twoFingerMoveScroll = false;
};

// Five finger records kept by the test as the platform binding keeps them, a driven clock and timers
// fired by hand.
struct Fingers {
  // Finger index into the five records, 0 to 4, and the point it is at.
  struct At {
    int finger;
    float x, y;
  };

  farview::test::TestPlatform platform;
  RecordingResponder responder;
  TouchHandler handler{platform, responder};
  // The handler keeps pointers into these records across calls, so each finger's record must stay
  // in place for the whole script.
  std::array<Touch, 5> touch{};

  void down(std::initializer_list<At> fingers) {
    std::vector<Touch*> list;
    for (const At& f : fingers) {
      // A new finger has its current, previous and start points all at the touch point, stamped
      // with the driven clock.
      touch[f.finger] = Touch{f.x, f.y, f.x, f.y, f.x, f.y, platform.time};
      list.push_back(&touch[f.finger]);
    }
    // Fingers listed in one call begin together; two separate calls make the second finger arrive
    // on its own.
    handler.touchesBegan(list);
  }
  void move(std::initializer_list<At> fingers) {
    std::vector<Touch*> list;
    for (const At& f : fingers) {
      Touch& t = touch[f.finger];
      // The old position becomes the previous one before the overwrite, so step() reports this
      // move; fingers not listed keep their record untouched.
      t.prevX = t.x;
      t.prevY = t.y;
      t.x = f.x;
      t.y = f.y;
      list.push_back(&t);
    }
    handler.touchesMoved(list);
  }
  void up(std::initializer_list<int> fingers) {
    std::vector<Touch*> list;
    for (int f : fingers) list.push_back(&touch[f]);
    handler.touchesEnded(list);
  }
  // Looks up the handler's repeating timer with the given period and zero id and param, or
  // INVALID_HANDLE when it is not scheduled.
  unsigned timer(float seconds) const {
    for (const auto& t : platform.timers()) {
      if (t.listener == &handler && t.seconds == seconds && t.repeats && t.id == 0 && t.param == 0) return t.handle;
    }
    return Tessera::Platform::INVALID_HANDLE;
  }
  // Lets n long-press polls pass, a fifteenth of a second each.
  void poll(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock advances before each firing, so the handler sees a fifteenth of a second pass
      // per poll.
      platform.time += 1.0 / 15;
      unsigned handle = timer(TouchHandler::LONG_PRESS_POLL_SECONDS);
      if (handle) platform.fireTimer(handle);
    }
  }
  void momentum(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      // Momentum ticks do not advance the clock; only the number of firings counts.
      unsigned handle = timer(TouchHandler::MOMENTUM_TICK_SECONDS);
      if (handle) platform.fireTimer(handle);
    }
  }
  // A "| " line in the call list shows where in the script the later callbacks came.
  void mark(const std::string& text) { responder.calls.push_back("| " + text); }
  // Builds "poll ", "momentum ", both or neither, which each case compares with its expected
  // timersLeft.
  std::string timersLeft() const {
    std::string left;
    if (timer(TouchHandler::LONG_PRESS_POLL_SECONDS)) left += "poll ";
    if (timer(TouchHandler::MOMENTUM_TICK_SECONDS)) left += "momentum ";
    return left;
  }
};

struct Case {
  const char* name;
  std::function<void(Fingers&)> script;
  std::vector<std::string> calls;
  std::string timersLeft;
};

// A one-finger drag whose last step is 20 points to the right.
void dragRightAndLift(Fingers& f) {
  f.down({{0, 100, 100}});
  f.move({{0, 120, 100}});
  f.move({{0, 140, 100}});
  f.up({0});
}

// The momentum case then expects steps of 20 × 0.81 = 16.2, 13.1, 10.6, 8.6 and 7.0; 7.0 is still
// sent because the step before it, 8.6, is not under 8, and the sixth tick finds no timer.
const std::vector<std::string> kDragRightAndLift = {"began 100.0,100.0", "moved 120.0,100.0 by 20.0,0.0",
                                                    "moved 140.0,100.0 by 20.0,0.0", "ended"};

// Joins a shared prefix and a case's own lines; a is taken by value so the constant prefix is not
// changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every finger shifts by the same dx and dy, so the midpoint moves by exactly that amount.
void threeFingersMove(Fingers& f, float dx, float dy) {
  f.down({{0, 100, 100}, {1, 110, 100}, {2, 120, 100}});
  f.move({{0, 100 + dx, 100 + dy}, {1, 110 + dx, 100 + dy}, {2, 120 + dx, 100 + dy}});
}

const std::vector<std::string> kThreeFingersDown = {};  // three fingers at once: no one- or two-finger start

void pinchFrom100And200(Fingers& f) {
  f.down({{0, 100, 100}});
  f.down({{1, 200, 100}});
  // The fingers start 100 points apart and end 120 apart, so the first scale sent is the scale at
  // that moment.
  f.move({{0, 90, 100}, {1, 210, 100}});  // apart along a line: a pinch
}

// The lone first finger starts a one-finger touch; the second one turns it into a two-finger touch
// at the midpoint, (100 + 200) / 2 = 150.
const std::vector<std::string> kTwoDown = {"began 100.0,100.0", "2began 150.0,100.0 from 150.0,100.0"};

// Used as starting scales a pinch must refuse; like 0 and -1, they leave only kTwoDown with no
// scale call.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Thresholds sit on the cases' edges: a move of exactly 8 points still allows the long press while
// 8.01 does not, and a three-finger midpoint move of 20 points is no swipe while 30 is.
TEST(TouchHandler, GesturesFromFingerTracks) {
  const std::vector<Case> cases = {
      {"tap", [](Fingers& f) { f.down({{0, 100, 200}}); f.poll(7); f.up({0}); },
       {"began 100.0,200.0", "tap 100.0,200.0", "ended", "ended"}, ""},
      {"long press fires on the eighth poll, then moves, one end and no tap",
       [](Fingers& f) {
         f.down({{0, 100, 200}});
         // Seven polls, 7/15 of a second, bring no long press; the eighth does.
         f.poll(7);
         f.mark("7 polls");
         f.poll(1);
         // After a long press the finger still reports moves, and the lift gives one ended and no
         // tap.
         f.move({{0, 130, 200}});
         f.up({0});
       },
       {"began 100.0,200.0", "| 7 polls", "long 100.0,200.0", "moved 130.0,200.0 by 30.0,0.0", "ended"}, ""},
      {"a move of exactly 8 points is no drag",
       [](Fingers& f) { f.down({{0, 100, 100}}); f.move({{0, 108, 100}}); f.poll(8); },
       {"began 100.0,100.0", "moved 108.0,100.0 by 8.0,0.0", "long 108.0,100.0"}, ""},
      {"a move of 8.01 points is a drag and no long press follows",
       [](Fingers& f) { f.down({{0, 100, 100}}); f.move({{0, 108.01f, 100}}); f.poll(8); },
       {"began 100.0,100.0", "moved 108.0,100.0 by 8.0,0.0"}, ""},
      {"momentum steps shrink by 0.81 until the step before is under 8 points",
       [](Fingers& f) { dragRightAndLift(f); f.momentum(6); },
       kDragRightAndLift + std::vector<std::string>{"moved 140.0,100.0 by 16.2,0.0", "moved 140.0,100.0 by 13.1,0.0",
                                                    "moved 140.0,100.0 by 10.6,0.0", "moved 140.0,100.0 by 8.6,0.0",
                                                    "moved 140.0,100.0 by 7.0,0.0"},
       ""},
      {"a new finger stops momentum at once",
       [](Fingers& f) { dragRightAndLift(f); f.momentum(1); f.down({{1, 10, 10}}); f.momentum(1); },
       kDragRightAndLift + std::vector<std::string>{"moved 140.0,100.0 by 16.2,0.0", "began 10.0,10.0"}, "poll "},
      {"a cancel leaves momentum running",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.move({{0, 120, 100}});
         f.up({0});
         // The cancel comes after the lift, and the momentum timer it started stays scheduled.
         f.handler.touchesCancelled();
       },
       {"began 100.0,100.0", "moved 120.0,100.0 by 20.0,0.0", "ended"}, "momentum "},
      {"a drag lifted within 8 points of its start has no momentum",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.move({{0, 120, 100}});
         // The lift point 105 is within 8 of the start 100, so the last step of -15 starts no
         // momentum.
         f.move({{0, 105, 100}});
         f.up({0});
       },
       {"began 100.0,100.0", "moved 120.0,100.0 by 20.0,0.0", "moved 105.0,100.0 by -15.0,0.0", "ended"}, ""},
      {"a second finger during a drag is tracked but recognised as nothing; a partial lift calls nothing",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.move({{0, 120, 100}});
         // A second finger during a drag starts no two-finger touch; the two-finger move and the
         // lift of finger 1 call nothing.
         f.down({{1, 300, 300}});
         f.move({{0, 140, 100}, {1, 320, 300}});
         f.up({1});
         // The step is 1.0 because the ignored two-finger move had already set finger 0's previous
         // x to 140.
         f.move({{0, 141, 100}});
         f.up({0});
       },
       {"began 100.0,100.0", "moved 120.0,100.0 by 20.0,0.0", "moved 141.0,100.0 by 1.0,0.0", "ended"}, "momentum "},
      {"two-finger tap",
       [](Fingers& f) { f.down({{0, 100, 100}}); f.down({{1, 200, 100}}); f.up({0, 1}); },
       kTwoDown + std::vector<std::string>{"2tap 100.0,100.0", "2ended"}, ""},
      {"two-finger tap lifted one finger at a time: the first lift calls nothing",
       [](Fingers& f) {
         f.down({{0, 100, 100}, {1, 200, 100}});
         f.up({0});
         f.mark("one lifted");
         // The tap is reported at the first record of the call that ends it: 200,100 here, 100,100
         // when both fingers lift together.
         f.up({1});
       },
       {"2began 150.0,100.0 from 150.0,100.0", "| one lifted", "2tap 200.0,100.0", "2ended"}, ""},
      {"two fingers moving apart at a right angle drop the tap but start nothing",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.down({{1, 200, 100}});
         // One finger moves 9 right and the other 9 down, neither together nor along their line,
         // so it is no drag and no pinch.
         f.move({{0, 109, 100}, {1, 200, 109}});
         f.up({0, 1});
       },
       kTwoDown + std::vector<std::string>{"2ended"}, ""},
      {"two-finger drag, no momentum while one finger scrolls",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.down({{1, 200, 100}});
         // The midpoint goes from 150,100 to 150,120; with twoFingerMoveScroll false the lift
         // leaves no momentum timer.
         f.move({{0, 100, 120}, {1, 200, 120}});
         f.move({{0, 100, 140}, {1, 200, 140}});
         f.up({0, 1});
       },
       kTwoDown + std::vector<std::string>{"2moved 150.0,120.0 by 0.0,20.0", "2moved 150.0,140.0 by 0.0,20.0", "2ended"},
       ""},
      {"two-finger drag with momentum when two fingers scroll",
       [](Fingers& f) {
         f.responder.twoFingerMoveScroll = true;
         f.down({{0, 100, 100}});
         f.down({{1, 200, 100}});
         f.move({{0, 100, 120}, {1, 200, 120}});
         f.up({0, 1});
         // Two-finger momentum shrinks like one-finger momentum: 20 × 0.81 = 16.2, then 13.1, and
         // after two ticks it is still running.
         f.momentum(2);
       },
       kTwoDown + std::vector<std::string>{"2moved 150.0,120.0 by 0.0,20.0", "2ended", "2moved 150.0,120.0 by 0.0,16.2",
                                           "2moved 150.0,120.0 by 0.0,13.1"},
       "momentum "},
      {"pinch: the first scale is the scale at that moment, then the ratio of the distances",
       [](Fingers& f) {
         f.responder.scale = 0.5f;
         f.down({{0, 100, 100}});
         f.down({{1, 200, 100}});
         // With finger 1 still, the distance goes from 100 to 110 and nothing is sent yet.
         f.move({{0, 90, 100}});
         f.mark("one finger moved");
         // The distance is now 120: the pinch sends the current scale, 0.500.
         f.move({{1, 210, 100}});
         // The distance grows from 120 to 180: 0.5 × 180 / 120 = 0.750.
         f.move({{0, 30, 100}});
         f.up({0, 1});
       },
       kTwoDown + std::vector<std::string>{"| one finger moved", "scale 0.500", "scale 0.750"}, ""},
      {"pinch whose fingers meet sends no scale of 0",
       [](Fingers& f) {
         pinchFrom100And200(f);
         // A distance of 0 sends no scale; the next distance of 120 is compared with the last
         // non-zero one, 120, giving 1.000.
         f.move({{0, 150, 100}, {1, 150, 100}});
         f.move({{0, 90, 100}, {1, 210, 100}});
       },
       kTwoDown + std::vector<std::string>{"scale 1.000", "scale 1.000"}, ""},
      {"pinch recognised with both fingers on one point measures from the next distance",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.down({{1, 200, 100}});
         // The step that puts both fingers on one point gives no distance to divide by; the
         // following 50-point distance becomes the base, so 100 points gives 100 / 50 = 2.000.
         f.move({{0, 150, 100}, {1, 150, 100}});
         f.move({{0, 100, 100}});
         f.move({{0, 50, 100}});
       },
       kTwoDown + std::vector<std::string>{"scale 1.000", "scale 2.000"}, ""},
      {"pinch from a scale of 0 is ignored",
       [](Fingers& f) { f.responder.scale = 0; pinchFrom100And200(f); }, kTwoDown, ""},
      {"pinch from a negative scale is ignored",
       [](Fingers& f) { f.responder.scale = -1; pinchFrom100And200(f); }, kTwoDown, ""},
      {"pinch from a NaN scale is ignored",
       [](Fingers& f) { f.responder.scale = kNaN; pinchFrom100And200(f); }, kTwoDown, ""},
      {"pinch from an infinite scale is ignored",
       [](Fingers& f) { f.responder.scale = kInf; pinchFrom100And200(f); }, kTwoDown, ""},
      {"three-finger swipe right", [](Fingers& f) { threeFingersMove(f, 30, 0); },
       kThreeFingersDown + std::vector<std::string>{"swipe R"}, ""},
      {"three-finger swipe left", [](Fingers& f) { threeFingersMove(f, -30, 0); },
       kThreeFingersDown + std::vector<std::string>{"swipe L"}, ""},
      {"three-finger swipe down", [](Fingers& f) { threeFingersMove(f, 0, 30); },
       kThreeFingersDown + std::vector<std::string>{"swipe D"}, ""},
      {"three-finger swipe up", [](Fingers& f) { threeFingersMove(f, 0, -30); },
       kThreeFingersDown + std::vector<std::string>{"swipe U"}, ""},
      {"a diagonal 30/30 swipes right, once per sequence",
       [](Fingers& f) {
         // A diagonal of 30 on both axes counts as right; the further move and the lift bring no
         // second swipe in the same sequence.
         threeFingersMove(f, 30, 30);
         f.move({{0, 200, 200}, {1, 210, 200}, {2, 220, 200}});
         f.up({0, 1, 2});
       },
       kThreeFingersDown + std::vector<std::string>{"swipe R"}, ""},
      {"a midpoint move of exactly 20 points is no swipe", [](Fingers& f) { threeFingersMove(f, 20, -20); },
       kThreeFingersDown, ""},
      {"empty touch lists are ignored",
       [](Fingers& f) {
         f.down({{0, 100, 100}});
         f.poll(4);
         // Empty lists neither end nor reset the touch: 4 + 4 polls still reach the eighth, and
         // the long press fires.
         f.handler.touchesBegan({});
         f.handler.touchesMoved({});
         f.handler.touchesEnded({});
         f.poll(4);
       },
       {"began 100.0,100.0", "long 100.0,100.0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Fingers per case, so no record, call or timer carries over between cases.
    Fingers f;
    c.script(f);
    EXPECT_EQ(f.responder.calls, c.calls);
    EXPECT_EQ(f.timersLeft(), c.timersLeft);
  }
}

TEST(TouchHandler, DestructionCancelsItsTimers) {
  Fingers f;
  // A second handler on the same platform and responder; each one schedules its own poll timer
  // when a touch begins.
  auto extra = std::make_unique<TouchHandler>(f.platform, f.responder);
  Touch t{};
  extra->touchesBegan({&t});
  f.down({{0, 1, 1}});
  ASSERT_EQ(f.platform.timers().size(), 2u);
  // Destroying the extra handler removes only its own timer and leaves the fixture handler's.
  extra.reset();
  ASSERT_EQ(f.platform.timers().size(), 1u);
  EXPECT_EQ(f.platform.timers()[0].listener, &f.handler);
}

TEST(TouchHandler, LateTimerCallbacksAreIgnored) {
  Fingers f;
  f.down({{0, 1, 1}});
  // The poll handle is saved while the touch is down, then the lift cancels it.
  unsigned poll = f.timer(TouchHandler::LONG_PRESS_POLL_SECONDS);
  f.up({0});
  // A full second passes, beyond the eighth poll, so a handler still acting on the old poll would
  // report a long press.
  f.platform.time += 1;
  f.handler.onScheduledEvent(f.platform, poll, 0, 0);
  // A handle the handler never scheduled is ignored too.
  f.handler.onScheduledEvent(f.platform, 12345, 0, 0);
  EXPECT_EQ(f.responder.calls, (std::vector<std::string>{"began 1.0,1.0", "tap 1.0,1.0", "ended", "ended"}));
}

}  // namespace
