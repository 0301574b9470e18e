#pragma once
// The tests' one way to wait for what another thread or process does: waitUntil checks a condition
// until it holds or a limit passes. Whatever records a change that a test may wait for (the hook
// recorder, a child process's output collector, a test's sink or callback) calls wakeWaiters, and every
// waiter checks again at once. A condition that nothing announces (another process's log file, a
// thread's state in the kernel) is checked again after 1 ms, then at growing intervals up to 10 ms.
// A test never sleeps for a fixed time to let another thread get somewhere: it waits here for the sign
// that it got there.
// Threads: any; a condition is checked on the waiting thread, without any lock of this file held, so it
// takes the locks (or reads the atomics) that guard what it reads. It may do what checking takes (a
// display tick, a write that shows whether the peer has gone).

#include <chrono>
#include <functional>

namespace farview::test {

// True as soon as `done` holds (checked at once, after each wakeWaiters and at the intervals above);
// false when `limit` passed first (`done` is checked once more at the end).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Tells every waiter that something changed that it may be waiting for.
void wakeWaiters();

}  // namespace farview::test
