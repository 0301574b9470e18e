/*
 * Drives a display link on a main loop whose clock is virtual, so advancing the loop by a set time
 * fires exactly the refreshes due in that span, without real waiting. The tests cover the 60 Hz
 * rate and its timestamps, a frame interval that divides the rate, pausing, and invalidation. They
 * also check that a link stops calling once it is invalidated or its last owner drops it,
 * including when that happens inside its own callback.
 */
#include "device/runloop/DisplayLink.h"

#include <gtest/gtest.h>

#include <vector>

namespace farview::device {
namespace {

using namespace std::chrono_literals;

TEST(DisplayLink, TicksSixtyTimesASecondOnTheVirtualClock) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  int ticks = 0;
  std::vector<double> stamps;
  auto link = DisplayLink::create(loop, [&](DisplayLink& l) {
    ++ticks;
    stamps.push_back(l.timestamp());
  });
  // The refresh interval is known before the first tick (a pacing that reads it early works).
  EXPECT_DOUBLE_EQ(1.0 / 60, link->duration());
  EXPECT_EQ(0, ticks);
  // One virtual second at 1/60 s per refresh gives exactly 60 callbacks.
  loop.advance(1s);
  EXPECT_EQ(60, ticks);
  ASSERT_GE(stamps.size(), 2u);
  EXPECT_NEAR(1.0 / 60, stamps[1] - stamps[0], 1e-6);
  EXPECT_DOUBLE_EQ(1.0 / 60, link->duration());
}

TEST(DisplayLink, FrameIntervalPauseAndInvalidation) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  int ticks = 0;
  auto link = DisplayLink::create(loop, [&](DisplayLink&) { ++ticks; });
  // An interval of 2 fires on every second refresh, so one second gives 60 / 2 = 30 ticks.
  link->setFrameInterval(2);
  EXPECT_EQ(2, link->frameInterval());
  loop.advance(1s);
  EXPECT_EQ(30, ticks);
  link->setFrameInterval(0);  // taken as 1
  EXPECT_EQ(1, link->frameInterval());

  link->setPaused(true);
  EXPECT_TRUE(link->isPaused());
  loop.advance(1s);
  EXPECT_EQ(30, ticks);
  link->setPaused(false);
  // Back at interval 1, half a second adds 30 ticks (30 + 30 = 60); the paused second added none.
  loop.advance(500ms);
  EXPECT_EQ(60, ticks);

  link->invalidate();
  EXPECT_FALSE(link->isValid());
  // Unpausing an invalidated link does not bring it back.
  link->setPaused(false);
  loop.advance(1s);
  EXPECT_EQ(60, ticks);
}

TEST(DisplayLink, InvalidatedFromItsOwnTargetAndDroppedByItsOwner) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  int ticks = 0;
  std::shared_ptr<DisplayLink> link;
  // The callback holds the only outside owner by reference and resets it mid-call on the third
  // tick; the test then expects no later calls and no crash.
  link = DisplayLink::create(loop, [&](DisplayLink& l) {
    if (++ticks == 3) {
      l.invalidate();
      link.reset();  // the owner lets go inside the call
    }
  });
  loop.advance(1s);
  EXPECT_EQ(3, ticks);

  int other = 0;
  auto dropped = DisplayLink::create(loop, [&](DisplayLink&) { ++other; });
  // 20 ms spans one refresh of about 16.7 ms but not two.
  loop.advance(20ms);
  EXPECT_EQ(1, other);
  dropped.reset();  // a link that is gone never calls again
  loop.advance(1s);
  EXPECT_EQ(1, other);
}

}  // namespace
}  // namespace farview::device
