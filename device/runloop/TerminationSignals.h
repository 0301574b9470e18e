#pragma once
// SIGINT and SIGTERM for a program that runs a main loop: the signals are blocked in every thread and
// taken by one waiter thread. Before the program arms its reaction (while it reads its configuration
// and gets ready, when nothing has started that a close must end) a signal ends the process at once
// with status 128 + its number. Once armed, the waiter posts the program's reaction to the first one to
// the main loop; a second one ends the process at once.
// Threads: `takeTerminationSignals` on the process's first thread before any other thread starts;
// `armTerminationSignals` once, from any thread; `firstTerminationSignal` from any thread (an atomic).
// The waiter's state is guarded by a mutex of its own.

#include <functional>

namespace farview::device {

class MainLoop;

// Blocks SIGINT and SIGTERM in the calling thread (threads started afterwards inherit the mask) and
// starts the waiter, a detached thread; a signal from now until `armTerminationSignals` ends the
// process at once.
void takeTerminationSignals();
// From now on the first signal posts `onFirst` to `loop` (which must outlive the process's run); a
// second one ends the process at once.
void armTerminationSignals(MainLoop& loop, std::function<void()> onFirst);
// The number of the first signal taken once armed; 0 while none came.
int firstTerminationSignal();

}  // namespace farview::device
