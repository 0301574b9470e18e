#pragma once
// Calls that hold their object weakly: when the object is gone by the time the call runs, the call is
// dropped. Delegates, data sources, targets, observers and posted calls of the user interface use them.
// Threads: `postWeak` may be called from any thread; the call runs on the main loop's thread.

#include <functional>
#include <memory>
#include <utility>

#include "device/runloop/MainLoop.h"

namespace farview::device {

// Posts `call(object)` to `loop`; dropped when the object has died before the call runs.
template <typename T, typename F>
void postWeak(MainLoop& loop, const std::shared_ptr<T>& object, F call) {
  loop.post([weak = std::weak_ptr<T>(object), call = std::move(call)]() mutable {
    if (auto strong = weak.lock()) call(*strong);
  });
}

// Runs `call(delegate)` when the delegate is still alive, else returns `fallback`.
template <typename D, typename R, typename F>
R askWeak(const std::weak_ptr<D>& delegate, R fallback, F call) {
  if (auto strong = delegate.lock()) return call(*strong);
  return fallback;
}

template <typename D, typename F>
void tellWeak(const std::weak_ptr<D>& delegate, F call) {
  if (auto strong = delegate.lock()) call(*strong);
}

}  // namespace farview::device
