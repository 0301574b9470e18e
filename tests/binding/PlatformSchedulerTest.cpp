#include "binding/PlatformScheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "device/runloop/MainLoop.h"
#include "tests/support/TestPlatform.h"

namespace Tessera {
namespace {

using namespace std::chrono_literals;

struct Event {
  Platform* platform;
  unsigned handle;
  int id;
  int param;
  bool operator==(const Event&) const = default;
};

// Records its events; an optional action runs inside each callback.
struct Listener : PlatformSchedulerListener {
  std::vector<Event> events;
  std::function<void(unsigned handle)> action;
  void onScheduledEvent(Platform& platform, unsigned handle, int id, int param) override {
    events.push_back({&platform, handle, id, param});
    if (action) action(handle);
  }
};

struct PlatformSchedulerTest : ::testing::Test {
  farview::test::TestPlatform platform;
  farview::device::MainLoop loop{farview::device::MainLoop::ClockMode::Virtual};
  PlatformScheduler scheduler{platform, loop};
};

TEST_F(PlatformSchedulerTest, OneShotAndRepeatingEventsCarryTheirArguments) {
  Listener listener;
  const unsigned once = scheduler.schedule(&listener, 7, 8, 0.5f, false);
  const unsigned twin = scheduler.schedule(&listener, 7, 8, 0.5f, false);
  const unsigned tick = scheduler.schedule(&listener, 0, 0, 1.0f / 15, true);
  EXPECT_EQ(1u, once);  // handles start at 1 and grow by one across all listeners
  EXPECT_EQ(2u, twin);
  EXPECT_EQ(3u, tick);
  loop.advance(210ms);
  EXPECT_EQ(3u, listener.events.size());
  loop.advance(300ms);
  // Seven ticks up to 467 ms, then both one-shots at 500 ms, told apart by their handles.
  std::vector<Event> expected(7, Event{&platform, tick, 0, 0});
  expected.push_back({&platform, once, 7, 8});
  expected.push_back({&platform, twin, 7, 8});
  EXPECT_EQ(expected, listener.events);
}

TEST_F(PlatformSchedulerTest, UnscheduledEventsStaySilent) {
  Listener listener;
  const unsigned once = scheduler.schedule(&listener, 0, 0, 0.5f, false);
  scheduler.unschedule(once);
  scheduler.unschedule(once);                      // already gone
  scheduler.unschedule(Platform::INVALID_HANDLE);  // never issued
  scheduler.unschedule(12345);

  // A repeating event that unschedules itself in its own callback stops there.
  Listener selfStopping;
  selfStopping.action = [&](unsigned handle) {
    if (selfStopping.events.size() == 2) scheduler.unschedule(handle);
  };
  scheduler.schedule(&selfStopping, 0, 0, 0.01f, true);

  // So does one whose listener unschedules all of its events.
  Listener allStopping;
  allStopping.action = [&](unsigned) { scheduler.unscheduleAll(&allStopping); };
  scheduler.schedule(&allStopping, 0, 0, 0.01f, true);

  loop.advance(1s);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(2u, selfStopping.events.size());
  EXPECT_EQ(1u, allStopping.events.size());
}

TEST_F(PlatformSchedulerTest, UnscheduleAllRemovesExactlyOneListenersEvents) {
  Listener gone, kept;
  for (int i = 0; i < 3; ++i) scheduler.schedule(&gone, i, 0, 0.1f, i == 0);
  const unsigned keptOnce = scheduler.schedule(&kept, 1, 0, 0.2f, false);
  const unsigned keptTick = scheduler.schedule(&kept, 2, 0, 0.15f, true);
  scheduler.unscheduleAll(&gone);
  loop.advance(310ms);
  EXPECT_TRUE(gone.events.empty());
  EXPECT_EQ((std::vector<Event>{{&platform, keptTick, 2, 0}, {&platform, keptOnce, 1, 0}, {&platform, keptTick, 2, 0}}),
            kept.events);
}

TEST_F(PlatformSchedulerTest, AZeroSecondTimerFiresLaterNeverInsideSchedule) {
  Listener listener;
  const unsigned handle = scheduler.schedule(&listener, 0, 0, 0.0f, false);
  EXPECT_TRUE(listener.events.empty());
  loop.poll();
  EXPECT_TRUE(listener.events.empty());
  loop.advance(1ms);
  EXPECT_EQ((std::vector<Event>{{&platform, handle, 0, 0}}), listener.events);
}

TEST_F(PlatformSchedulerTest, HandlesSkipZeroAndLiveHandlesWhenTheCounterWraps) {
  PlatformScheduler wrapping(platform, loop, UINT_MAX - 1);
  Listener listener;
  const unsigned a = wrapping.schedule(&listener, 0, 0, 10.0f, false);
  const unsigned b = wrapping.schedule(&listener, 0, 0, 10.0f, false);
  const unsigned c = wrapping.schedule(&listener, 0, 0, 10.0f, false);
  EXPECT_EQ(UINT_MAX - 1, a);
  EXPECT_EQ(UINT_MAX, b);
  EXPECT_EQ(1u, c);
  wrapping.unschedule(a);
  loop.advance(11s);
  // Both live events fire, found by their handles although the list wrapped.
  EXPECT_EQ((std::vector<Event>{{&platform, b, 0, 0}, {&platform, c, 0, 0}}), listener.events);
}

TEST_F(PlatformSchedulerTest, ASchedulerThatGoesAwayLeavesNoTimerBehind) {
  Listener listener;
  {
    PlatformScheduler shortLived(platform, loop);
    shortLived.schedule(&listener, 0, 0, 0.1f, true);
  }
  loop.advance(1s);
  EXPECT_TRUE(listener.events.empty());
}

}  // namespace
}  // namespace Tessera
