/*
 * Runs the calling thread under SCHED_RR at a priority clamped into the policy's range. Only the
 * first refusal in the process reaches standard error.
 */
#include "engine/platform/RealTimePriority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace Tessera {

namespace {
std::atomic<bool> g_refusalReported{false};
}  // namespace

bool setRoundRobinPriority(int priority) {
  sched_param param{};
  param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
  int error = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  // exchange sets the flag and returns its old value in one atomic step, so when several threads
  // are refused at once, just one prints.
  if (error != 0 && !g_refusalReported.exchange(true)) {
    std::fprintf(stderr, "Real-time thread priority refused (%s); threads keep their default scheduling\n",
                 std::strerror(error));
  }
  return error == 0;
}

}  // namespace Tessera
