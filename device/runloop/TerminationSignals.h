#pragma once
// SIGINT and SIGTERM for a program that runs a main loop: the signals are blocked in every thread and
// taken by one waiter thread, which posts the program's reaction to the first one to the main loop; a
// second one ends the process at once with status 128 + its number.
// Threads: `blockTerminationSignals` on the process's first thread before any other thread starts;
// `startTerminationSignalWaiter` once; `firstTerminationSignal` from any thread (an atomic).

#include <functional>

namespace farview::device {

class MainLoop;

// Blocks SIGINT and SIGTERM in the calling thread; threads started afterwards inherit the mask.
void blockTerminationSignals();
// Starts the waiter (a detached thread): the first signal posts `onFirst` to `loop`.
void startTerminationSignalWaiter(MainLoop& loop, std::function<void()> onFirst);
// The number of the first signal taken; 0 while none came.
int firstTerminationSignal();

}  // namespace farview::device
