/*
 * Checks that the tracker starts at -1, ignores updates to -1, reports only a change to a new
 * index, and after reset reports the same index again.
 */
#include "engine/view/TopWindowTracker.h"

#include <gtest/gtest.h>

namespace {

TEST(TopWindowTracker, ReportsEachChangeOnceAndNeverNone) {
  Tessera::TopWindowTracker tracker;
  EXPECT_EQ(tracker.index(), -1);
  EXPECT_FALSE(tracker.update(-1));
  EXPECT_TRUE(tracker.update(3));
  EXPECT_FALSE(tracker.update(3));
  EXPECT_FALSE(tracker.update(-1));
  EXPECT_EQ(tracker.index(), 3);
  EXPECT_TRUE(tracker.update(4));
  tracker.reset();
  EXPECT_EQ(tracker.index(), -1);
  EXPECT_TRUE(tracker.update(4));
}

}  // namespace
