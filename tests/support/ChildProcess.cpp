/*
 * Runs a program for tests and captures what it writes. The constructor spawns the program either
 * on three pipes or on a pseudo-terminal, keeps the writing end of its input, and starts a
 * collector thread that appends its output and error text to strings under m_mutex. Every wait
 * polls those strings or flags through waitUntil, which the collector wakes after each read, and
 * m_outputsClosed is set once every stream has ended. stop closes the input, ends the program with
 * SIGTERM, or with SIGKILL after two seconds, and keeps its status; the destructor stops the
 * program and then joins the collector. processStat reads a process's state letter and parent from
 * /proc.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tests/support/TextChecks.h"
#include "tests/support/Wait.h"

extern char** environ;

namespace farview::test {

namespace {

// Setting fd to -1 turns a second call into a no-op, so every path may close the same descriptor.
void closeFd(int& fd) {
  if (fd != -1) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, Stdio stdio) {
  // A write to the input of a program that has ended must fail, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  if (stdio == Stdio::Terminal) {
    startOnTerminal(std::move(argv));
    return;
  }

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe ends out of the child, except the copies that dup2 makes onto
  // descriptors 0, 1 and 2, which do not carry the flag. If any pipe fails, every descriptor made
  // so far is closed and no program is started.
  if (argv.empty() || ::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(error, O_CLOEXEC) != 0) {
    for (int* fds : {input, output, error}) {
      closeFd(fds[0]);
      closeFd(fds[1]);
    }
    return;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  // The parent closes the child's ends. Without this the output pipes would never reach end of
  // file when the program exits, and the collector would wait forever.
  closeFd(input[0]);
  closeFd(output[1]);
  closeFd(error[1]);
  if (spawned != 0) {
    closeFd(input[1]);
    closeFd(output[0]);
    closeFd(error[0]);
    return;
  }
  m_pid = pid;
  m_inputFd = input[1];
  m_collector = std::thread(&ChildProcess::collect, this, output[0], error[0]);
}

void ChildProcess::startOnTerminal(std::vector<std::string> argv) {
  // Input, output and error all share one terminal, so the program's error text arrives mixed into
  // output on the one master descriptor.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (argv.empty() || terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    if (terminal >= 0) ::close(terminal);
    return;
  }
  char side[128];
  if (::ptsname_r(terminal, side, sizeof side) != 0) {
    ::close(terminal);
    return;
  }
  // In its own session, the program opens the terminal's other side first, which makes it its
  // controlling terminal, with its process group in the foreground.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, side, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // A second descriptor on the master serves as the input, so that closeInput can close it while
  // the collector goes on reading the first.
  const int input = spawned == 0 ? ::fcntl(terminal, F_DUPFD_CLOEXEC, 0) : -1;
  if (input < 0) {
    ::close(terminal);
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    return;
  }
  m_pid = pid;
  m_inputFd = input;
  m_collector = std::thread(&ChildProcess::collect, this, terminal, -1);
}

ChildProcess::~ChildProcess() {
  stop();
  if (m_collector.joinable()) {
    m_collector.join();
  }
}

// Loops over partial writes and retries on EINTR. It returns false on a write error, such as EPIPE
// from a program that has ended (SIGPIPE is ignored), or when the input is closed with text still
// left to write.
bool ChildProcess::writeInput(std::string_view text) {
  while (!text.empty() && m_inputFd != -1) {
    const ssize_t written = ::write(m_inputFd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return text.empty();
}

void ChildProcess::closeInput() { closeFd(m_inputFd); }

// FIONREAD tells how many bytes of the input the program has not yet read. The method returns
// false on a timeout, on a closed input or when that query fails.
bool ChildProcess::waitUntilInputTaken(std::chrono::milliseconds timeout) {
  bool broken = false;
  const bool taken = waitUntil(
      [&] {
        int unread = 0;
        broken = m_inputFd == -1 || ::ioctl(m_inputFd, FIONREAD, &unread) != 0;
        return broken || unread == 0;
      },
      timeout);
  return taken && !broken;
}

bool ChildProcess::waitUntilOutputEnds(std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        std::lock_guard lock(m_mutex);
        return m_outputsClosed;
      },
      timeout);
}

std::string ChildProcess::output() const {
  std::lock_guard lock(m_mutex);
  return m_output;
}

std::string ChildProcess::errorOutput() const {
  std::lock_guard lock(m_mutex);
  return m_errorOutput;
}

// Returns true as soon as pred holds on the output so far. It stops waiting, with false, once
// every stream has ended without pred holding.
bool ChildProcess::waitForOutput(const std::function<bool(const std::string&)>& pred,
                                 std::chrono::milliseconds timeout) {
  bool holds = false;
  waitUntil(
      [&] {
        std::lock_guard lock(m_mutex);
        holds = pred(m_output);
        return holds || m_outputsClosed;
      },
      timeout);
  return holds;
}

// Once the program has been reaped, m_pid is -1, so any later call just returns the status kept by
// the first call.
int ChildProcess::stop() {
  closeInput();
  if (m_pid <= 0) {
    return m_status;
  }
  ::kill(m_pid, SIGTERM);
  ::kill(m_pid, SIGCONT);  // a stopped program takes the SIGTERM only once it goes on
  int status = 0;
  // waitpid with WNOHANG returns 0 while the program still runs; any other value, its pid or -1 on
  // an error, ends the wait.
  if (!waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) != 0; }, std::chrono::seconds(2))) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  m_status = status;
  return m_status;
}

// Reads whichever stream poll reports until each one ends. poll ignores a descriptor of -1, so on
// a terminal only the one stream is watched and open starts at 1.
void ChildProcess::collect(int outFd, int errFd) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = errFd == -1 ? 1 : 2;
  char chunk[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd == -1 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      {
        std::lock_guard lock(m_mutex);
        if (n > 0) {
          (i == 0 ? m_output : m_errorOutput).append(chunk, static_cast<size_t>(n));
        }
      }
      // A read of zero bytes is end of file, and a read error is handled the same way: that stream
      // is closed and no longer watched.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
      wakeWaiters();
    }
  }
  for (pollfd& fd : fds) {
    closeFd(fd.fd);
  }
  {
    std::lock_guard lock(m_mutex);
    // This flag is set only after both descriptors are closed, so a waiter that sees it reads the
    // complete output.
    m_outputsClosed = true;
  }
  wakeWaiters();
}

std::optional<ProcessStat> processStat(pid_t pid) {
  const std::string text = fileBytes("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // "pid (command) state ppid ...": the command may hold anything but the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  long parent = 0;
  // After the ')' come the one-letter state and the parent's pid. A missing file or an unreadable
  // line gives nullopt.
  if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return std::nullopt;
  return ProcessStat{state, static_cast<pid_t>(parent)};
}

// '?' stands for a process whose stat cannot be read, for example one that has already been
// reaped.
char processState(pid_t pid) {
  const std::optional<ProcessStat> stat = processStat(pid);
  return stat ? stat->state : '?';
}

}  // namespace farview::test
