#include "device/runloop/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "device/runloop/MainLoop.h"

namespace farview::device {
namespace {

std::atomic<int> g_first{0};

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void waitForSignals(MainLoop* loop, std::function<void()> onFirst) {
  const sigset_t signals = terminationSignals();
  for (;;) {
    int number = 0;
    if (sigwait(&signals, &number) != 0) continue;
    int expected = 0;
    if (!g_first.compare_exchange_strong(expected, number)) _exit(128 + number);
    loop->post(onFirst);
  }
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void startTerminationSignalWaiter(MainLoop& loop, std::function<void()> onFirst) {
  std::thread(waitForSignals, &loop, std::move(onFirst)).detach();
}

int firstTerminationSignal() { return g_first.load(); }

}  // namespace farview::device
