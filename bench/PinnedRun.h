#pragma once
// What the benchmarks that run programs share: pinning a process to cores, a text option, and what
// /proc says of a process (its resident memory, the CPU time it has used).
// Threads: the caller's.

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace farview::bench {

// The text after `--name` in the arguments, or `fallback`.
inline std::string textOption(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == "--" + name) return argv[i + 1];
  }
  return fallback;
}

// Pins the calling process (and what it starts later) to the cores of a list such as "4,5".
inline void pinTo(const std::string& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream list(cores);
  for (std::string core; std::getline(list, core, ',');) CPU_SET(std::stoi(core), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

inline long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// User and system CPU seconds the process has used so far, all its threads together; -1 when it is gone.
inline double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  // Fields after the command's closing parenthesis; utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace farview::bench
