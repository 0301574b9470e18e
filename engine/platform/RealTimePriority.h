#pragma once
// Real-time scheduling of the engine's threads. Where the system refuses (no privilege), the thread
// keeps its default scheduling: the first refusal in the process is written to standard error, later
// ones are silent, and none is fatal. Callable from any thread; it acts on the calling thread.

namespace Tessera {

// Sets the calling thread to round-robin real-time scheduling (SCHED_RR) at the given priority,
// clamped into the policy's range (sched_get_priority_min/max of SCHED_RR). Returns whether the
// system accepted it.
bool setRoundRobinPriority(int priority);

}  // namespace Tessera
