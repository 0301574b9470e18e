#pragma once
// A console reporter that also keeps each benchmark's adjusted real time, so that a program can print
// ratios between benchmarks measured in the same run. Single-threaded (the benchmark runner's thread).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace farview::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "label: numerator / denominator = ratio" when both ran (names as the console shows them).
  void printRatio(const std::string& label, const std::string& numerator, const std::string& denominator) const {
    auto n = m_times.find(numerator);
    auto d = m_times.find(denominator);
    if (n == m_times.end() || d == m_times.end() || d->second <= 0) return;
    std::printf("%-44s %8.2f  (%s / %s)\n", label.c_str(), n->second / d->second, numerator.c_str(),
                denominator.c_str());
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace farview::bench
