#pragma once
// Side-by-side measurement of the project against a reference on a loaded machine: the two are run in
// interleaved rounds (project, reference, reference, project, ...), each round giving one figure, and
// the median of each side is printed on one line with the ratio. A load change during the run then
// falls on both sides alike instead of on one half of it.
// Single-threaded: the program's main thread.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace farview::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line: "metric  project <p> <unit>  reference <r> <unit>  ratio <p/r>  (<note>)".
inline void printComparison(const std::string& metric, double project, double reference, const std::string& unit,
                            const std::string& note) {
  std::printf("%-52s project %10.3f %-10s reference %10.3f %-10s ratio %6.3f  (%s)\n", metric.c_str(), project,
              unit.c_str(), reference, unit.c_str(), reference != 0 ? project / reference : 0.0, note.c_str());
  std::fflush(stdout);
}

// Runs `rounds` rounds of project and reference, alternately first; each call returns its round's figure (a time per
// operation, or any other figure in `unit`). Prints the medians and returns {project, reference}.
inline std::pair<double, double> compareInterleaved(const std::string& metric, const std::string& unit, int rounds,
                                                    const std::function<double()>& project,
                                                    const std::function<double()>& reference) {
  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    // ABBA order: whatever the first of a pair gains or loses (warm caches, a freshly woken core)
    // falls on each side alike.
    if (round % 2 == 0) {
      ours.push_back(project());
      theirs.push_back(reference());
    } else {
      theirs.push_back(reference());
      ours.push_back(project());
    }
  }
  const double p = median(ours), r = median(theirs);
  printComparison(metric, p, r, unit, "median of " + std::to_string(rounds) + " interleaved rounds");
  return {p, r};
}

// The text after `--name` in the arguments, or `fallback`.
inline std::string textOption(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == "--" + name) return argv[i + 1];
  }
  return fallback;
}

// The number after `--name` in the arguments, or `fallback`.
inline double option(int argc, char** argv, const std::string& name, double fallback) {
  const std::string text = textOption(argc, argv, name, "");
  return text.empty() ? fallback : std::stod(text);
}

}  // namespace farview::bench
