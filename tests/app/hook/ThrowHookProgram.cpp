// The exception hook's own test program: linked with the program's __cxa_throw like the application,
// it plays one scenario per run, and the hook's tests (tests/app/ThrowHookTest.cpp) run it in child
// processes and read its exit status, its output and the crash reporter's files.
//
// Usage: ThrowHookProgram SCENARIO MARKER
//   The crash reporter keeps its files under $XDG_DATA_HOME/farview/CrashReports. Every scenario first
//   registers an exit handler that creates the file MARKER, so a test sees whether exit handlers ran.
//   A scenario that ends normally prints "done" and exits 0.
//
// The functions that throw are external and never inlined, so a report names them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "device/crash/CrashReport.h"
#include "device/crash/CrashReporter.h"

namespace {

std::string g_marker;

void writeMarker() { std::ofstream(g_marker) << "exit handlers ran\n"; }

int g_destroyed = 0;

// While set, every allocation through operator new above 64 bytes fails: enough for a live report,
// too little for a small record.
bool g_failLargeAllocations = false;

struct Base {
  virtual ~Base() = default;
  int value = 0;
};
struct Derived : Base {
  explicit Derived(int v) { value = v; }
  Derived(const Derived& other) : Base(other) {}
  ~Derived() override { ++g_destroyed; }
};

}  // namespace

// Allocations of the whole program, so that a scenario can make them fail (malloc and free, as the
// runtime's own; the sanitizers see them as such).
void* operator new(std::size_t size) {
  if (g_failLargeAllocations && size > 64) throw std::bad_alloc();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failLargeAllocations && size > 64) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
// The compiler takes these replacements for a mismatch of new and free; they are the pair above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

__attribute__((noinline)) void throwFromWorker() { throw std::runtime_error("from the worker"); }
__attribute__((noinline)) void firstThrower() { throw std::logic_error("first"); }
__attribute__((noinline)) void secondThrower() { throw std::out_of_range("second"); }
__attribute__((noinline)) void throwDerived(int value) { throw Derived(value); }

namespace {

void catchFirst() {
  try {
    firstThrower();
  } catch (const std::logic_error&) {
  }
}

int uncaughtOnWorker() {
  std::thread worker(throwFromWorker);
  worker.join();
  return 0;
}

int caughtThenSecond() {
  catchFirst();
  secondThrower();
  return 0;
}

int otherThreadTerminates() {
  std::thread thrower(catchFirst);
  thrower.join();
  catchFirst();
  std::thread terminator([] { std::terminate(); });  // a thread that never threw
  terminator.join();
  return 0;
}

int caughtThenExit() {
  catchFirst();
  std::thread worker(catchFirst);
  worker.join();
  return 0;
}

int catchByBase() {
  int caught = 0;
  for (int i = 1; i <= 3; ++i) {
    try {
      throwDerived(i * 10);
    } catch (const Base& base) {
      caught += base.value;
      if (dynamic_cast<const Derived*>(&base) == nullptr) return 3;
    }
  }
  try {
    try {
      throwDerived(7);
    } catch (Base&) {
      throw;  // rethrown: the same object goes on
    }
  } catch (const Derived& derived) {
    caught += derived.value;
  }
  std::printf("caught %d destroyed %d\n", caught, g_destroyed);
  return caught == 67 && g_destroyed == 4 ? 0 : 4;
}

int terminateOtherCause() {
  catchFirst();
  std::terminate();
}

int rethrownElsewhere() {
  // An exception of another thread, rethrown here without passing the hook: this thread's own report
  // is of another exception and must not be written.
  std::exception_ptr stored;
  std::thread worker([&stored] {
    try {
      throwFromWorker();
    } catch (...) {
      stored = std::current_exception();
    }
  });
  worker.join();
  catchFirst();
  std::rethrow_exception(stored);
}

int reportFails() {
  farview::device::CrashReporter::shared();  // made at launch, as the application does
  const std::runtime_error error("made before");  // its message is allocated now
  g_failLargeAllocations = true;
  // Taking the report throws inside the hook; that throw is only handed on, and this one is caught as
  // usual.
  try {
    throw error;
  } catch (const std::runtime_error& caught) {
    if (std::strcmp(caught.what(), "made before") != 0) return 6;
  }
  throw error;  // uncaught, without a report: status 1 all the same
}

int noData() {
  farview::device::CrashReporter::shared().setLiveReportsEnabled(false);
  secondThrower();
  return 0;
}

// The next launch: says whether a report was pending and names its frames, one a line.
int nameReport() {
  farview::device::CrashReporter& reporter = farview::device::CrashReporter::shared();
  std::printf("pending at start: %s\n", reporter.hadPendingReportAtStart() ? "yes" : "no");
  const auto bytes = reporter.readPendingReport();
  if (!bytes) return 0;
  const auto report = farview::device::parseCrashReport(*bytes);
  if (!report) {
    std::printf("unreadable report\n");
    return 5;
  }
  for (const auto& frame : report->frames) std::printf("name: %s\n", farview::device::nameCrashReportFrame(frame).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ThrowHookProgram SCENARIO MARKER\n");
    return 2;
  }
  g_marker = argv[2];
  std::atexit(writeMarker);
  const std::map<std::string, std::function<int()>> scenarios = {
      {"uncaught-on-worker", uncaughtOnWorker},   {"caught-then-second", caughtThenSecond},
      {"other-thread-terminates", otherThreadTerminates}, {"caught-then-exit", caughtThenExit},
      {"catch-by-base", catchByBase},             {"terminate-other-cause", terminateOtherCause},
      {"rethrown-elsewhere", rethrownElsewhere},  {"no-data", noData},
      {"report-fails", reportFails},
      {"name-report", nameReport},
  };
  const auto scenario = scenarios.find(argv[1]);
  if (scenario == scenarios.end()) {
    std::fprintf(stderr, "unknown scenario %s\n", argv[1]);
    return 2;
  }
  const int status = scenario->second();
  std::printf("done\n");
  return status;
}
