#pragma once
// Hands addresses to the system's opener, as the phone hands a URL to the system: the configured program
// (an absolute path), or without one `xdg-open` from PATH while a window is shown; headless without one
// nothing is opened. The program gets the address as its only argument, started with posix_spawn (never
// through a shell) in a process group of its own, with the default signal dispositions and mask, its
// standard input, output and error on /dev/null and no other descriptor of ours. A reaper thread waits
// for it to end, so the main loop never blocks on it; an opener that cannot be started or ends with a
// failure gives one log line, which says what was tried and how to mend it (install xdg-utils, or set
// url_opener / FARVIEW_URL_OPENER). Addresses are never logged (an address may carry an account's e-mail or a
// query a person typed). The caller's own checks (the schemes it allows) come first: this class opens
// what it is given.
// Threads: made, used and destroyed on the main thread; the reaper thread only waits for the openers it
// is given and posts what it found to the main loop. m_mutex guards m_running and m_stopping.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace farview::device {

class MainLoop;

// Why the program at `path` cannot serve as the opener: "does not exist", "is a directory", "is not a
// regular file" or "is not executable" (the path is not repeated); none when it can be started.
std::optional<std::string> openerProblem(const std::string& path);

class UrlOpener {
 public:
  // `program`: the opener's absolute path; empty: `xdg-open` from PATH while a window is shown.
  // `log`: one line at a time, on the main thread.
  UrlOpener(MainLoop& loop, std::string program, std::function<void(const std::string&)> log);
  ~UrlOpener();
  UrlOpener(const UrlOpener&) = delete;
  UrlOpener& operator=(const UrlOpener&) = delete;

  // Whether the program shows a window: then, without a configured program, the desktop's opener serves.
  void setWindowShown(bool shown) { m_windowShown = shown; }

  // Starts the opener with `address`; false (and one log line) when there is none or it cannot start.
  bool open(const std::string& address);

 private:
  struct Running {
    pid_t pid;
    int pidfd;  // -1: the kernel has none; the reaper then asks now and then
  };
  void reap();
  void wake();
  void reaped(int status);

  MainLoop& m_loop;
  const std::string m_program;
  const std::function<void(const std::string&)> m_log;
  bool m_windowShown = false;
  int m_wakeFd = -1;  // an eventfd that wakes the reaper (a new opener, or the end)
  std::mutex m_mutex;
  std::vector<Running> m_running;  // guarded by m_mutex
  bool m_stopping = false;         // guarded by m_mutex
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // the reaper's posted calls check it
  std::thread m_reaper;
};

}  // namespace farview::device
