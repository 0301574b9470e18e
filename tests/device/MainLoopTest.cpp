#include "device/runloop/MainLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

  // A condition that only callbacks change: the loop sleeps until the callback that meets it, or the
  // limit; runFor runs the callbacks of its span.
  done = false;
  const auto start = MainLoop::Clock::now();
  auto meets = loop.postDelayed(20ms, [&] { done = true; });
  EXPECT_TRUE(loop.runAsleepUntil([&] { return done; }, 10s));
  EXPECT_GE(MainLoop::Clock::now() - start, 20ms);
  EXPECT_FALSE(loop.runAsleepUntil([] { return false; }, 5ms));
  int ran = 0;
  loop.post([&] { ++ran; });
  auto later = loop.postDelayed(5ms, [&] { ++ran; });
  loop.runFor(30ms);
  EXPECT_EQ(ran, 2);
}

TEST(MainLoop, MovesARepeatingTimersNextFiring) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  std::vector<double> fired;
  auto timer = loop.addTimer(10s, true, [&] { fired.push_back(loop.secondsSinceCreation()); });
  loop.advance(3s);
  loop.setNextFiring(timer, 2s);  // now 5 s instead of 10 s, then every 10 s from there
  loop.advance(20s);
  ASSERT_EQ(2u, fired.size());
  EXPECT_NEAR(5, fired[0], 1e-6);
  EXPECT_NEAR(15, fired[1], 1e-6);
  // Later than planned, also from inside its own firing.
  fired.clear();
  std::shared_ptr<Timer> late;
  late = loop.addTimer(1s, true, [&] {
    fired.push_back(loop.secondsSinceCreation());
    if (fired.size() == 1) loop.setNextFiring(late, 30.0);
  });
  timer->invalidate();
  loop.advance(40s);
  ASSERT_EQ(11u, fired.size());
  EXPECT_NEAR(24, fired[0], 1e-6);
  EXPECT_NEAR(54, fired[1], 1e-6);
  // An invalid timer stays invalid.
  int never = 0;
  auto gone = loop.addTimer(1s, false, [&] { ++never; });
  gone->invalidate();
  loop.setNextFiring(gone, 1s);
  loop.setNextFiring(nullptr, 1s);
  loop.advance(5s);
  EXPECT_EQ(0, never);
}

TEST(MainLoop, KnowsItsThread) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  EXPECT_TRUE(loop.isLoopThread());  // made here, not yet run anywhere
  bool onOther = true;
  std::thread([&] { onOther = loop.isLoopThread(); }).join();
  EXPECT_FALSE(onOther);
  bool insideCallback = false;
  loop.post([&] { insideCallback = loop.isLoopThread(); });
  loop.poll();
  EXPECT_TRUE(insideCallback);
  // Run from another thread: that thread is the loop's now.
  bool fromRunner = false;
  std::thread([&] {
    loop.post([&] { fromRunner = loop.isLoopThread(); });
    loop.poll();
  }).join();
  EXPECT_TRUE(fromRunner);
  EXPECT_FALSE(loop.isLoopThread());
}

// A presenter that waits for something to change is called once, after the first callback that started
// after it asked (or when the loop is entered from outside), and never for its own callback.
TEST(MainLoop, CallsOnceAfterTheNextCallbackOrEntry) {
  MainLoop loop(MainLoop::ClockMode::Virtual);
  std::vector<std::string> calls;
  loop.callAfterActivity([&] { calls.push_back("entered"); });
  loop.poll();  // what ran before the loop was entered may have changed something
  EXPECT_EQ((std::vector<std::string>{"entered"}), calls);

  calls.clear();
  loop.post([&] {
    loop.callAfterActivity([&] { calls.push_back("after"); });
    calls.push_back("asker");
  });
  loop.post([&] { calls.push_back("next"); });
  loop.post([&] { calls.push_back("later"); });
  loop.poll();
  EXPECT_EQ((std::vector<std::string>{"asker", "next", "after", "later"}), calls);

  // A timer's firing counts; a second request replaces the first.
  calls.clear();
  loop.post([&] {
    loop.callAfterActivity([&] { calls.push_back("replaced"); });
    loop.callAfterActivity([&] { calls.push_back("kept"); });
  });
  auto timer = loop.addTimer(1ms, false, [&] { calls.push_back("timer"); });
  loop.advance(1ms);
  EXPECT_EQ((std::vector<std::string>{"timer", "kept"}), calls);

  // An empty call cancels.
  calls.clear();
  loop.post([&] {
    loop.callAfterActivity([&] { calls.push_back("cancelled"); });
    loop.callAfterActivity(nullptr);
  });
  loop.post([&] { calls.push_back("other"); });
  loop.poll();
  EXPECT_EQ((std::vector<std::string>{"other"}), calls);
}

TEST(MainLoop, WatchesADescriptorItDoesNotOwnForInput) {
  MainLoop loop;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  auto watch = loop.watchDescriptor(fds[0]);
  int woken = 0;
  watch->whenReadable([&] { ++woken; });
  loop.poll();
  EXPECT_EQ(0, woken);  // nothing to read yet
  ASSERT_EQ(1, write(fds[1], "x", 1));
  EXPECT_TRUE(loop.runUntil([&] { return woken == 1; }, 10s));
  loop.poll();
  EXPECT_EQ(1, woken);  // once for each request

  // Cancelled: new input calls nothing; the watch's end leaves the descriptor open.
  char read1 = 0;
  ASSERT_EQ(1, read(fds[0], &read1, 1));
  watch->whenReadable([&] { ++woken; });
  watch->cancel();
  ASSERT_EQ(1, write(fds[1], "y", 1));
  loop.poll();
  EXPECT_EQ(1, woken);
  watch.reset();
  char read2 = 0;
  EXPECT_EQ(1, read(fds[0], &read2, 1));
  EXPECT_EQ('y', read2);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace farview::device
