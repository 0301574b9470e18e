// The main thread is the thread that runs the process's main loop, whichever thread of the process that
// is: the device's isUiThread, the loop's isLoopThread and the binding's Tessera::isMainThread give one
// answer, and a main-thread call from anywhere else fails naming the function. Each case runs in a
// child process of its own (the death test runs the test again there), where no main loop was made yet.

#include "binding/MainThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "device/runloop/MainLoop.h"
#include "device/ui/UiThread.h"
#include "device/ui/View.h"

namespace {

using farview::device::MainLoop;

// The three answers on the calling thread, as "1" (main thread) or "0" each.
std::string ask(const MainLoop& loop) {
  std::string answers;
  for (bool answer : {farview::device::isUiThread(), loop.isLoopThread(), Tessera::isMainThread()}) {
    answers += answer ? "1" : "0";
  }
  return answers;
}

// Makes the process's main loop on a second thread and runs it there: `onLoopThread` runs inside it,
// then `onFirstThread` on the process's first thread while the loop still runs.
void withMainLoopOnSecondThread(const std::function<void(MainLoop&)>& onLoopThread,
                                const std::function<void(MainLoop&)>& onFirstThread) {
  std::promise<MainLoop*> running;
  std::thread second([&] {
    MainLoop loop;
    loop.post([&] {
      onLoopThread(loop);
      running.set_value(&loop);
    });
    loop.run();
  });
  MainLoop* loop = running.get_future().get();
  onFirstThread(*loop);
  loop->stop();
  second.join();
}

TEST(MainThreadThreads, IsTheThreadThatRunsTheMainLoopAlsoWhenThatIsNotTheFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string seen;
        withMainLoopOnSecondThread(
            [&](MainLoop& loop) {
              farview::device::View view;  // a user-interface object is at home here
              seen += "loop thread " + ask(loop);
              std::thread([&] { seen += ", third thread " + ask(loop); }).join();
            },
            [&](MainLoop& loop) { seen += ", first thread " + ask(loop); });
        std::fprintf(stderr, "%s\n", seen.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "loop thread 111, third thread 000, first thread 000");
}

TEST(MainThreadThreads, ACallFromAnotherThreadFailsNamingTheFunction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const failure = "Assertion failed: View, file .*View.cpp, line [0-9]+: .*isMainThread\\(\\)";
  // From the process's first thread, and from a thread of its own.
  EXPECT_DEATH(withMainLoopOnSecondThread([](MainLoop&) {}, [](MainLoop&) { farview::device::View view; }),
               failure);
  EXPECT_DEATH(withMainLoopOnSecondThread([](MainLoop&) { std::thread([] { farview::device::View view; }).join(); },
                                          [](MainLoop&) {}),
               failure);
}

}  // namespace
