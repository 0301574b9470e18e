#include "device/runloop/MainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace farview::device {
namespace {

using namespace std::chrono_literals;

TEST(MainLoop, TimersFireInDueOrderAsVirtualTimeAdvances) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  std::vector<std::string> fired;
  auto late = loop.addTimer(30ms, false, [&] { fired.push_back("late"); });
  auto early = loop.addTimer(10ms, false, [&] { fired.push_back("early"); });
  auto repeating = loop.addTimer(10ms, true, [&] { fired.push_back("tick"); });
  loop.advance(9ms);
  EXPECT_TRUE(fired.empty());
  loop.advance(25ms);
  EXPECT_EQ((std::vector<std::string>{"early", "tick", "tick", "late", "tick"}), fired);
  EXPECT_FALSE(early->isValid());  // a one-shot timer ends when it fires
  EXPECT_TRUE(repeating->isValid());
}

TEST(MainLoop, InvalidationIsFinalEvenForAFiringAlreadyDue) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  int secondFired = 0;
  std::shared_ptr<Timer> second;
  // Both fall due at the same moment; the first one's callback invalidates the second.
  auto first = loop.addTimer(5ms, false, [&] { second->invalidate(); });
  second = loop.addTimer(5ms, true, [&] { ++secondFired; });
  loop.advance(50ms);
  EXPECT_EQ(0, secondFired);

  int selfStopping = 0;
  std::shared_ptr<Timer> timer;
  timer = loop.addTimer(1ms, true, [&] {
    if (++selfStopping == 3) timer->invalidate();
  });
  loop.advance(100ms);
  EXPECT_EQ(3, selfStopping);
}

TEST(MainLoop, CallsNeverRunInsideTheCallThatQueuesThem) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  std::vector<int> order;
  loop.post([&] { order.push_back(1); });
  auto zero = loop.addTimer(0.0, false, [&] { order.push_back(3); });
  loop.post([&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  loop.poll();
  EXPECT_EQ((std::vector<int>{1, 2}), order);  // a zero delay is still a timer: it waits for time to pass
  loop.advance(1ms);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
}

TEST(MainLoop, VirtualWallClockFollowsTheVirtualTime) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  const double start = loop.wallClockSeconds();
  EXPECT_GT(start, 1.5e9);  // seconds since 1970, not since some boot
  loop.advance(2500ms);
  EXPECT_DOUBLE_EQ(start + 2.5, loop.wallClockSeconds());
}

TEST(MainLoop, RealClockRunsPostsFromOtherThreadsAndDelayedCalls) {
  MainLoop loop;
  std::vector<std::string> seen;
  std::thread other([&] { loop.post([&] { seen.push_back("posted"); }); });
  other.join();
  auto delayed = loop.postDelayed(5ms, [&] {
    seen.push_back("delayed");
    loop.stop();
  });
  loop.run();
  EXPECT_EQ((std::vector<std::string>{"posted", "delayed"}), seen);

  bool done = false;
  loop.post([&] { done = true; });
  EXPECT_TRUE(loop.runUntil([&] { return done; }, 10s));
}

}  // namespace
}  // namespace farview::device
