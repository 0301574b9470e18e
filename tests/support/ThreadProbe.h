#pragma once
// What the kernel says of a thread of this process: whether it is blocked, and in which wait. A test
// that must act while another thread waits (in a socket read, for room to write, on a lock) waits with
// waitUntil until this says so, instead of sleeping long enough for it to get there.
// Threads: any.

#include <sys/types.h>

#include <string>

namespace farview::test {

// The calling thread's kernel id.
pid_t currentThreadId();

enum class KernelWait {
  Poll,     // poll or ppoll: a socket wait for data or for room
  Receive,  // a blocking receive or read
  Futex,    // a lock, a condition variable or a join
  Sleep,    // a pause (sleep_for)
};

// True while `thread` (of this process) is blocked in that kind of system call.
bool isBlockedIn(pid_t thread, KernelWait wait);
// True while a thread of this process other than the caller is blocked in that kind of system call
// (for a thread that a test does not make itself, such as a session's receive thread).
bool anotherThreadIsBlockedIn(KernelWait wait);
// How many threads of this process run under that name (as pthread_setname_np gave it; the kernel
// keeps 15 characters). A thread that has ended is not counted, joined or not.
int threadsNamed(const std::string& name);

}  // namespace farview::test
