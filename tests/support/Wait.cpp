#include "tests/support/Wait.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace farview::test {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
std::uint64_t g_changes = 0;  // guarded by g_mutex: how many wakeWaiters calls there were

constexpr std::chrono::milliseconds kFirstRecheck{1};
constexpr std::chrono::milliseconds kLongestRecheck{10};

std::uint64_t changes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_changes;
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  std::chrono::milliseconds recheck = kFirstRecheck;
  for (;;) {
    // Counted before the check, so that a change announced during it is not slept through.
    const std::uint64_t seen = changes();
    if (done()) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return done();
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_changed.wait_until(lock, std::min(deadline, now + recheck), [&] { return g_changes != seen; })) {
      recheck = std::min(recheck * 2, kLongestRecheck);
    }
  }
}

void wakeWaiters() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_changes;
  }
  g_changed.notify_all();
}

}  // namespace farview::test
