/*
 * Checks frame pacing, which decides on each tick whether to draw. beginTick answers and pays off
 * time carried from slow draws, endTick takes how long a draw took, and reset sets the interval
 * and clears the carry. run calls these in that order and records which ticks drew.
 */
#include "engine/view/FramePacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs ticks; each tick that draws took the next of `took` seconds. Returns which ticks drew.
std::vector<bool> run(Tessera::FramePacing& pacing, const std::vector<double>& took, int ticks) {
  std::vector<bool> drew;
  size_t next = 0;
  for (int tick = 0; tick < ticks; ++tick) {
    bool draws = pacing.beginTick();
    drew.push_back(draws);
    if (draws) {
      // Draws beyond the end of took count as 0.001 seconds, far below any interval used here, so
      // they leave no carry.
      pacing.endTick(next < took.size() ? took[next++] : 0.001);
    }
  }
  return drew;
}

TEST(FramePacing, SlowTickLeavesADebtThatLaterTicksPayOff) {
  Tessera::FramePacing pacing;
  pacing.reset(1.0 / 60);
  ASSERT_TRUE(pacing.beginTick());
  pacing.endTick(0.04);
  EXPECT_NEAR(pacing.carry(), 1.0 / 60 + 0.04 - 2.0 / 60, 1e-12);  // 1/60 + fmod(0.04, 1/60) ~ 0.0233
  // A carry of at least one interval skips the tick and takes one interval off.
  EXPECT_FALSE(pacing.beginTick());
  EXPECT_NEAR(pacing.carry(), 0.04 - 2.0 / 60, 1e-12);  // ~ 0.0067 left
  // Less than one interval is left, so the tick draws and the remainder is dropped, which makes
  // the carry exactly 0.
  EXPECT_TRUE(pacing.beginTick());
  EXPECT_EQ(pacing.carry(), 0.0);
}

TEST(FramePacing, DrawPatterns) {
  struct Case {
    const char* name;
    double interval;
    std::vector<double> took;
    std::vector<bool> drew;
  };
  const double i = 0.02;
  // 4.5 intervals gives the same pattern as 2.5: the carry is one interval plus the fraction, 0.02
  // + 0.01, so only one tick is skipped.
  const Case cases[] = {
      {"interval 0 draws every tick, however long", 0.0, {5.0, 5.0, 5.0}, {true, true, true}},
      {"within one interval: the next tick draws", i, {i, 0.5 * i, i}, {true, true, true}},
      {"2.5 intervals: one skip, then a draw", i, {2.5 * i}, {true, false, true, true}},
      {"4.5 intervals: the debt is capped below two intervals", i, {4.5 * i}, {true, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tessera::FramePacing pacing;
    pacing.reset(c.interval);
    EXPECT_EQ(run(pacing, c.took, static_cast<int>(c.drew.size())), c.drew);
  }
}

TEST(FramePacing, ResetForgetsTheDebt) {
  Tessera::FramePacing pacing;
  pacing.reset(0.02);
  ASSERT_TRUE(pacing.beginTick());
  pacing.endTick(1.0);
  // Reset right after a one-second draw, 50 intervals, clears the carry, so the next tick draws at
  // once.
  pacing.reset(0.02);
  EXPECT_EQ(pacing.carry(), 0.0);
  EXPECT_TRUE(pacing.beginTick());
}

}  // namespace
