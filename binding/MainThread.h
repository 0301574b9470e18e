#pragma once
// The main thread: the thread that runs the platform's main loop and every user-interface object (the
// device's one registration of it, device/runloop/MainThread.h). Performing a call on the main thread
// posts it to that loop.
// Threads: any thread.

#include <functional>
#include <memory>

namespace Tessera {

// Whether the calling thread is the main thread (farview::device::isMainThread).
bool isMainThread();
// Posts call to the platform's main loop, behind the calls posted before it; never runs it inside this
// call, also on the main thread.
void performOnMainThread(std::function<void()> call);
// Keeps object alive until the next turn of the main loop, where the last reference held here is
// dropped. Null: nothing.
void releaseOnNextTurn(std::shared_ptr<const void> object);

}  // namespace Tessera
