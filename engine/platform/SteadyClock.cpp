/*
 * Converts steady_clock's time since its epoch into whole microseconds, truncating any fraction.
 */
#include "engine/platform/SteadyClock.h"

#include <chrono>

uint64_t steadyMicroseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
