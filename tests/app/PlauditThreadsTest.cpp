// The rating prompt's counting under concurrent callers: every call counts, in one pass each.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "tests/app/PlauditRig.h"

namespace farview::app::test {
namespace {

// Even-numbered threads call appLaunched and odd ones appEnteredForeground, and the count must
// still reach 200, so each of the two entry points adds one use.
TEST(PlauditThreads, TwoHundredConcurrentLaunchesCountTwoHundred) {
  PlauditRig rig;
  constexpr int kLaunches = 200;
  // Every thread waits on the latch until all 200 have arrived, so the calls start together and
  // contend as much as they can.
  std::latch start(kLaunches);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i) {
    threads.emplace_back([&rig, &start, i] {
      start.arrive_and_wait();
      if (i % 2 == 0) {
        rig.plaudit->appLaunched(false);
      } else {
        rig.plaudit->appEnteredForeground(false);
      }
    });
  }
  // The use count is read only after every thread is joined and the rig has settled.
  for (std::thread& thread : threads) thread.join();
  rig.settle();
  EXPECT_EQ(kLaunches, rig.defaults.integerForKey(Plaudit::kUseCount));
  EXPECT_EQ(0, rig.visibleAlerts());
}

// 8 threads each post 10 calls of one unit, so the stored usage time must be 8 × 10 = 80.
TEST(PlauditThreads, CountingPostedBeforeTheEndIsNotLost) {
  PlauditRig rig;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&rig] {
      for (int j = 0; j < 10; ++j) rig.plaudit->userUsageTime(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Resetting before reading means every posted call must have reached the file, not only memory.
  rig.plaudit.reset();  // the worker finishes what was posted, then ends
  // A fresh UserDefaults on the same file reads what was written to disk.
  device::UserDefaults reread(rig.defaults.file());
  EXPECT_EQ(80, reread.integerForKey(Plaudit::kUsageTime));
}

}  // namespace
}  // namespace farview::app::test
