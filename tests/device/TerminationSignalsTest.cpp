// SIGINT and SIGTERM as the programs take them, each case in a process of its own (a death test): a
// signal before the program armed its reaction ends the process at once; once armed, the first one
// reaches the main loop and a second one ends the process at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "device/runloop/MainLoop.h"
#include "device/runloop/TerminationSignals.h"

namespace farview::device {
namespace {

// Waits for what ends the process: the signals are blocked here, only the waiter thread takes them.
[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

TEST(TerminationSignals, BeforeTheProgramArmedItsReactionASignalEndsItAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGINT, SIGTERM}) {
    EXPECT_EXIT(
        {
          takeTerminationSignals();
          ::kill(::getpid(), signal);
          waitForTheEnd();
        },
        testing::ExitedWithCode(128 + signal), "")
        << signal;
  }
}

// Armed with a reaction that stops the loop, then SIGINT: returns once the reaction ran.
void runUntilTheFirstSignal() {
  takeTerminationSignals();
  MainLoop loop;
  armTerminationSignals(loop, [&loop] { loop.stop(); });
  ::kill(::getpid(), SIGINT);
  loop.run();
}

TEST(TerminationSignals, OnceArmedTheFirstReachesTheLoopAndASecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first one: the reaction runs on the main loop, and the program goes on to its own end.
  EXPECT_EXIT(
      {
        runUntilTheFirstSignal();
        std::_Exit(firstTerminationSignal() == SIGINT ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // A second one while the program closes: at once.
  EXPECT_EXIT(
      {
        runUntilTheFirstSignal();
        ::kill(::getpid(), SIGTERM);
        waitForTheEnd();
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace
}  // namespace farview::device
