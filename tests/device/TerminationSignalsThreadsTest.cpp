// The signal waiter thread racing the program's own threads, each case in a process of its own (a
// death test): the reaction is armed from another thread while the main loop runs and a third thread
// reads the first signal, and a signal may come before or after the arming. Whichever wins, the
// process ends as the program's signals promise, and the threads share nothing unguarded (in the
// ThreadSanitizer build a report ends the process with another status).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "device/runloop/MainLoop.h"
#include "device/runloop/TerminationSignals.h"

namespace farview::device {
namespace {

// Takes the signals, then on other threads at once arms the reaction (stopping the loop), sends
// `signal` (after the arming when `armFirst`) and reads the first signal, while the main loop runs.
// Ends the process with 0 when the reaction ran and every reader saw `signal`.
[[noreturn]] void raceTheWaiter(int signal, bool armFirst) {
  takeTerminationSignals();
  MainLoop loop;
  std::atomic<bool> go{false};
  std::atomic<bool> armed{false};
  std::atomic<bool> reacted{false};
  std::atomic<int> seen{0};
  std::atomic<int> done{0};
  // Detached: when the signal comes first the waiter ends the process while they run or have ended.
  std::thread([&] {
    while (!go.load()) std::this_thread::yield();
    armTerminationSignals(loop, [&] {
      reacted = true;
      loop.stop();
    });
    armed = true;
    ++done;
  }).detach();
  std::thread([&] {
    while (!go.load() || (armFirst && !armed.load())) std::this_thread::yield();
    ::kill(::getpid(), signal);
    ++done;
  }).detach();
  std::thread([&] {
    while (!go.load()) std::this_thread::yield();
    while (seen.load() == 0) seen = firstTerminationSignal();
    ++done;
  }).detach();
  go = true;
  loop.run();
  while (done.load() < 3) std::this_thread::yield();
  std::_Exit(reacted.load() && seen.load() == signal && firstTerminationSignal() == signal ? 0 : 1);
}

TEST(TerminationSignalsThreads, TheWaiterArmingAndReadingOnOtherThreadsRaceWithoutHarm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Armed before the signal: the reaction reaches the loop.
    EXPECT_EXIT(raceTheWaiter(signal, true), testing::ExitedWithCode(0), "");
    // The signal and the arming at once: the reaction, or the end at once when the signal came first.
    EXPECT_EXIT(raceTheWaiter(signal, false),
                [signal](int status) {
                  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + signal);
                },
                "");
  }
}

}  // namespace
}  // namespace farview::device
