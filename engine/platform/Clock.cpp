/*
 * Reads the system's time of day, so the value jumps when the system clock is set.
 */
#include "engine/platform/Clock.h"

#include <sys/time.h>

int64_t now_in_microseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}
