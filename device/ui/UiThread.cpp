/*
 * The first thread to call claims a slot that holds its hashed id. Each later call answers whether
 * it runs on that thread.
 */
#include "device/ui/UiThread.h"

#include <atomic>
#include <functional>
#include <thread>

namespace farview::device {

bool isUiThread() {
  static std::atomic<std::size_t> uiThread{0};
  const std::size_t self = std::hash<std::thread::id>{}(std::this_thread::get_id()) | 1;  // never 0
  std::size_t expected = 0;
  if (uiThread.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

}  // namespace farview::device
