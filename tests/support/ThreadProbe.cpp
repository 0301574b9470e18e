/*
 * Inspects this process's threads through Linux /proc/self/task. It reads each thread's syscall
 * file to see which system call blocks it, and maps every KernelWait kind to a set of syscall
 * numbers. It also counts threads by their comm name.
 */
#include "tests/support/ThreadProbe.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace farview::test {

// The kernel's thread id, the number that names the thread's /proc/self/task entry.
pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool isBlockedIn(pid_t thread, KernelWait wait) {
  // The first word of the file is the number of the system call the thread is blocked in, or "running".
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  // "running" does not parse as a number, and a thread that has ended leaves no readable file;
  // both give false.
  if (!(file >> number)) return false;
  switch (wait) {
    case KernelWait::Poll:
#ifdef SYS_poll
      if (number == SYS_poll) return true;
#endif
      return number == SYS_ppoll;
    case KernelWait::Receive:
      // read counts too, since a blocking read on a socket waits just as recvfrom does.
      return number == SYS_recvfrom || number == SYS_read;
    case KernelWait::Futex:
      return number == SYS_futex;
    case KernelWait::Sleep:
      return number == SYS_nanosleep || number == SYS_clock_nanosleep;
  }
  return false;
}

bool anotherThreadIsBlockedIn(KernelWait wait) {
  const pid_t self = currentThreadId();
  std::error_code error;
  // The error_code overload: an unreadable task folder yields no entries and so false.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const pid_t thread = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    // The caller is skipped because it is running this check, not blocked.
    if (thread != self && isBlockedIn(thread, wait)) return true;
  }
  return false;
}

int threadsNamed(const std::string& name) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(entry.path() / "comm");
    std::string comm;
    // getline strips comm's trailing newline; since the kernel keeps only 15 characters of a name,
    // a longer `name` never matches.
    if (std::getline(file, comm) && comm == name) ++count;
  }
  return count;
}

}  // namespace farview::test
