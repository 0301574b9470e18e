#pragma once
// A program that a test starts, with pipes on its standard input, output and error: the test writes
// to its input and waits for text to show in its output.
// Threads: made, driven and destroyed on one test thread. One private thread collects both outputs;
// m_mutex guards what it collected; what it collects wakes the waiters (tests/support/Wait.h).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace farview::test {

class ChildProcess {
 public:
  // How the program is connected. Pipes: its standard input, output and error, each a pipe. Terminal:
  // a pseudo-terminal is its controlling terminal and its standard input, output and error, in a session
  // of its own, as a person's terminal would be: writeInput types into it (a Ctrl-C is "\x03", which the
  // terminal turns into SIGINT for its foreground process group), output() is what it shows (standard
  // output and error together) and errorOutput() stays empty.
  enum class Stdio { Pipes, Terminal };

  // Starts argv[0] (looked up in PATH) with the arguments; started() tells whether it ran.
  explicit ChildProcess(std::vector<std::string> argv, Stdio stdio = Stdio::Pipes);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops the program if it still runs and reaps it.
  ~ChildProcess();

  bool started() const { return m_pid > 0; }
  pid_t pid() const { return m_pid; }

  // Writes all of text to the program's standard input; false once the input is closed or broken.
  bool writeInput(std::string_view text);
  // Ends the program's standard input (it reads end of file).
  void closeInput();
  // Waits until the program has read everything written to its input; false after the time-out.
  bool waitUntilInputTaken(std::chrono::milliseconds timeout);

  std::string output() const;
  std::string errorOutput() const;
  // Waits until pred holds over the standard output collected so far, or the time-out passes; returns
  // pred's last value.
  bool waitForOutput(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds timeout);

  // Waits until the program has closed its standard output and error (it usually ended); false after
  // the time-out.
  bool waitUntilOutputEnds(std::chrono::milliseconds timeout);

  // Sends SIGTERM (then SIGKILL after two seconds) and reaps the program; returns its wait status, or
  // -1 when it was not running. Later calls return the same status.
  int stop();

 private:
  void startOnTerminal(std::vector<std::string> argv);
  // Collects until both are closed (errFd may be -1: none); a terminal ends with an error once its
  // other side is closed by every process.
  void collect(int outFd, int errFd);

  pid_t m_pid = -1;
  int m_inputFd = -1;
  int m_status = -1;
  std::thread m_collector;
  mutable std::mutex m_mutex;
  std::string m_output;       // guarded by m_mutex
  std::string m_errorOutput;  // guarded by m_mutex
  bool m_outputsClosed = false;  // guarded by m_mutex
};

// What /proc/<pid>/stat tells of a process: its state letter ('T' stopped, 'Z' a zombie) and its
// parent. None when there is no such process.
struct ProcessStat {
  char state;
  pid_t parent;
};
std::optional<ProcessStat> processStat(pid_t pid);
// The state letter alone, '?' when there is no such process.
char processState(pid_t pid);

}  // namespace farview::test
