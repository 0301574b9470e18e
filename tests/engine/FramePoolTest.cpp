#include "engine/video/FramePool.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs steps against the pool: 'f' fills and publishes a slot, 'h' the display holds the current
// slot, 'r' it releases it, 'x' the current frame is forgotten. Returns the slots filled, in order.
std::vector<int> run(FramePool& pool, const std::string& steps) {
  std::vector<int> filled;
  for (char step : steps) {
    std::lock_guard<std::mutex> lock(pool.mutex());
    switch (step) {
      case 'f': {
        const int slot = pool.beginFill();
        filled.push_back(slot);
        pool.publish(slot);
        break;
      }
      case 'h':
        pool.holdCurrent();
        break;
      case 'r':
        pool.releaseHeld();
        break;
      case 'x':
        pool.forget();
        break;
    }
  }
  return filled;
}

TEST(FramePool, SlotsGoInTurnAndSkipTheOneTheDisplayHolds) {
  struct Case {
    std::string steps;
    std::vector<int> filled;
  };
  for (const Case& c : {
           Case{"ffff", {0, 1, 2, 0}},
           // The display holds slot 0; the ring goes round it.
           Case{"fhffff", {0, 1, 2, 1, 2}},
           // Held slot 1 while slot 2 is next: 2, then 0 (1 is skipped), then 2.
           Case{"ffhfff", {0, 1, 2, 0, 2}},
           // Released: the turn goes on as before.
           Case{"fhffrff", {0, 1, 2, 0, 1}},
           // Forgotten: slot 0 again, unless the display holds it.
           Case{"ffxf", {0, 1, 0}},
           Case{"fhxff", {0, 1, 2}},
       }) {
    SCOPED_TRACE(c.steps);
    FramePool pool;
    EXPECT_EQ(run(pool, c.steps), c.filled);
  }
}

TEST(FramePool, TheFilledSlotIsNeverTheCurrentNorTheHeldOneAndTheNewestIsPublished) {
  std::mt19937 random(7);
  FramePool pool;
  int held = -1;
  int32_t number = 0;
  bool published = false;
  for (int i = 0; i < 2000; ++i) {
    std::lock_guard<std::mutex> lock(pool.mutex());
    switch (random() % 4) {
      case 0: {
        const DisplayFrame* current = pool.current();
        const int slot = pool.beginFill();
        EXPECT_NE(slot, held);
        if (current != nullptr) {
          EXPECT_NE(&pool.record(slot), current);
        }
        pool.publish(slot);
        ASSERT_EQ(pool.current(), &pool.record(slot));  // no delay: the newest is current at once
        EXPECT_EQ(pool.current()->number, number++);
        published = true;
        break;
      }
      case 1: {
        const DisplayFrame* frame = pool.holdCurrent();
        held = -1;
        for (int slot = 0; slot < FramePool::kCount; ++slot) {
          if (frame == &pool.record(slot)) held = slot;
        }
        EXPECT_EQ(frame == nullptr, !published);
        break;
      }
      case 2:
        pool.releaseHeld();
        held = -1;
        break;
      default:
        if (random() % 8 == 0) {
          pool.forget();
          published = false;
        }
        break;
    }
  }
}

TEST(FramePool, AnRgbBufferIsKeptWhileItsSizeStays) {
  FramePool pool;
  uint8_t* first = pool.rgbBuffer(1, 4, 2);
  EXPECT_EQ(pool.rgbBuffer(1, 4, 2), first);
  uint8_t* other = pool.rgbBuffer(1, 6, 2);
  EXPECT_EQ(other[6 * 2 * 4 - 1], 0);
  EXPECT_EQ(pool.rgbBuffer(1, 6, 2), other);
  // Whole cache lines from the first pixel on, for the conversion's widest stores.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.rgbBuffer(2, 640, 360)) % 64, 0u);
}

}  // namespace
