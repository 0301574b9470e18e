#include "device/runloop/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "device/runloop/MainLoop.h"

namespace farview::device {
namespace {

std::atomic<int> g_first{0};

// The reaction armed by the program. Never destroyed: the detached waiter may read it while the
// process exits.
struct Reaction {
  std::mutex mutex;
  MainLoop* loop = nullptr;  // guarded by mutex; null until armed
  std::function<void()> onFirst;  // guarded by mutex
};

Reaction& reaction() {
  static Reaction* const armed = new Reaction();
  return *armed;
}

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

void waitForSignals() {
  const sigset_t signals = terminationSignals();
  for (;;) {
    int number = 0;
    if (sigwait(&signals, &number) != 0) continue;
    Reaction& armed = reaction();
    std::lock_guard lock(armed.mutex);
    // Not started yet, or a second signal: nothing to close gracefully.
    if (armed.loop == nullptr) _exit(128 + number);
    int expected = 0;
    if (!g_first.compare_exchange_strong(expected, number)) _exit(128 + number);
    armed.loop->post(armed.onFirst);
  }
}

}  // namespace

void takeTerminationSignals() {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(waitForSignals).detach();
}

void armTerminationSignals(MainLoop& loop, std::function<void()> onFirst) {
  Reaction& armed = reaction();
  std::lock_guard lock(armed.mutex);
  armed.onFirst = std::move(onFirst);
  armed.loop = &loop;
}

int firstTerminationSignal() { return g_first.load(); }

}  // namespace farview::device
