#pragma once
// What the benchmarks that run programs share: pinning a process to cores, starting a program, what /proc
// says of a process (its resident memory, the CPU time it has used), and the reference service's
// stream made ahead (a large one takes longer to encode than the service waits to start).
// Threads: the caller's.

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace farview::bench {

// In a child after fork: runs `arguments` (the program's path first); on failure the child ends with 127.
[[noreturn]] inline void execArguments(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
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

// User and system CPU seconds in the line of a process's or a thread's `stat` file (/proc/PID/stat,
// /proc/PID/task/TID/stat); the name in parentheses goes to `name` when given. -1 when it is no such line.
inline double cpuSecondsOfStat(const std::string& text, std::string* name = nullptr) {
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open || close + 2 > text.size()) return -1;
  if (name != nullptr) *name = text.substr(open + 1, close - open - 1);
  // Fields after the command's closing parenthesis; utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// User and system CPU seconds the process has used so far, all its threads together; -1 when it is gone.
inline double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return -1;
  return cpuSecondsOfStat(text);
}

// Makes (once) the media of the reference service's stream of width x height at fps pictures a second
// in `folder`, where the service finds them; the path of its H.264 file, or empty when it failed.
inline std::string makeStreamMedia(const std::string& folder, int width, int height, int fps) {
  const std::string peers = std::string(FARVIEW_SOURCE_DIR) + "/tests/peers";
  const std::string make = std::string(FARVIEW_PYTHON) + " -c 'import sys; sys.path.insert(0, \"" + peers +
                           "\"); import media_stream; print(media_stream.make_media(\"" + folder + "\", " +
                           std::to_string(width) + ", " + std::to_string(height) + ", " + std::to_string(fps) +
                           ")[\"video\"])' > '" + folder + "/video-path'";
  std::filesystem::create_directories(folder);
  if (std::system(make.c_str()) != 0) return {};
  std::string video;
  std::getline(std::ifstream(folder + "/video-path"), video);
  return video;
}

}  // namespace farview::bench
