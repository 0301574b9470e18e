// The cost of a caught throw in a program with the exception hook (app/program/CxaThrow.cpp linked in,
// as in the application), where every throw takes a live report of its thread's stack. Compared in
// interleaved rounds against the same throw with live reports switched off (the hook's bookkeeping
// alone) and against a throw that bypasses the hook (std::rethrow_exception goes to the unwinder
// directly), each from a shallow and a deep stack. Options: --rounds N (default 11), --throws N a round
// (default 2000).

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/Interleaved.h"
#include "device/crash/CrashReporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls `leaf` from `depth` frames below the caller.
__attribute__((noinline)) void descend(int depth, const std::function<void()>& leaf) {
  if (depth == 0) {
    leaf();
    return;
  }
  descend(depth - 1, leaf);
  asm volatile("");  // not a tail call: each level keeps its frame
}

// Microseconds per caught throw over `throws` throws.
double perThrow(int throws, const std::function<void()>& one) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < throws; ++i) {
    try {
      one();
    } catch (const std::runtime_error&) {
    }
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / throws;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(farview::bench::option(argc, argv, "rounds", 11));
  const int throws = static_cast<int>(farview::bench::option(argc, argv, "throws", 2000));
  // The reporter's folder in a temporary place: the benchmark leaves nothing in the user's data folder.
  char folder[] = "/tmp/farview-throw-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  farview::device::CrashReporter::configure(folder);
  farview::device::CrashReporter& reporter = farview::device::CrashReporter::shared();

  for (const int depth : {1, 30}) {
    const std::string where = " (" + std::to_string(depth) + " frames deep)";
    const auto hooked = [&](bool reports) {
      reporter.setLiveReportsEnabled(reports);
      const double micros = perThrow(throws, [depth] { descend(depth, [] { throw std::runtime_error("bench"); }); });
      reporter.setLiveReportsEnabled(true);
      return micros;
    };
    farview::bench::compareInterleaved(
        "caught throw: live report vs hook alone" + where, "us/throw", rounds, [&] { return hooked(true); },
        [&] { return hooked(false); });
    farview::bench::compareInterleaved(
        "caught throw: live report vs no hook" + where, "us/throw", rounds, [&] { return hooked(true); },
        [&] {
          return perThrow(throws, [depth] {
            descend(depth, [] { std::rethrow_exception(std::make_exception_ptr(std::runtime_error("bench"))); });
          });
        });
  }
  std::filesystem::remove_all(folder);
  return 0;
}
