#include "device/runloop/MainThread.h"

#include <atomic>
#include <thread>

namespace farview::device {

namespace {
// The default id is no thread's: nothing is the main thread before a main loop registers one.
std::atomic<std::thread::id> g_mainThread{};
}  // namespace

void registerMainThread() {
  std::thread::id none;
  g_mainThread.compare_exchange_strong(none, std::this_thread::get_id());
}

bool isMainThread() { return g_mainThread.load() == std::this_thread::get_id(); }

}  // namespace farview::device
