/*
 * Starts a separate program with the address as its only argument. A configured path is started
 * with posix_spawn, or xdg-open is found on PATH with posix_spawnp. Each child started is recorded
 * in m_running under m_mutex. The first successful open starts a reaper thread that waits in poll
 * on an eventfd and the children's pidfds, collects finished children with waitpid, and posts
 * their statuses to the main loop, where reaped logs failures. Destruction sets m_stopping, wakes
 * the reaper and joins it before closing descriptors.
 */
#include "device/ui/UrlOpener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "device/runloop/MainLoop.h"
#include "device/ui/UiThread.h"

extern char** environ;

namespace farview::device {

namespace {

constexpr const char* kDesktopOpener = "xdg-open";
constexpr const char* kNotOpened = "An address was not opened: ";
constexpr const char* kSetOpener = "set url_opener or FARVIEW_URL_OPENER to a program that opens an address";
constexpr int kPollWithoutPidfdMs = 200;  // how often the reaper asks when it cannot be woken or has no pidfd

// Calls the system call directly. Where the build knows no number for it, it fails with ENOSYS and
// the reaper falls back to timed polling for that child.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// The file actions and attributes of an opener: nothing of ours but /dev/null, its own process group
// (a Ctrl-C meant for us does not end the browser it starts), default signals and an empty mask (ours
// blocks the termination signals and ignores SIGPIPE).
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Both output descriptors end up on /dev/null, and each descriptor from 3 up is closed in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 makes the child the leader of a new group numbered by its own pid. The flags below
    // are what make the mask, the defaults and the group take effect.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// The line for an opener that could not be started (`error`: posix_spawn's answer): what was tried and
// how to mend it.
std::string notStarted(const std::string& configured, int error) {
  if (configured.empty()) {
    const std::string mend = "; install xdg-utils, or " + std::string(kSetOpener);
    // With no configured opener posix_spawnp was used, so ENOENT means no xdg-open was found on
    // PATH.
    if (error == ENOENT) return kNotOpened + std::string("the desktop's opener xdg-open is not on PATH") + mend;
    return kNotOpened + std::string("the desktop's opener xdg-open (from PATH) could not be started (") +
           std::strerror(error) + ")" + mend;
  }
  // For a configured path, a concrete reason from openerProblem is given in place of the bare
  // error text.
  const std::optional<std::string> problem = openerProblem(configured);
  return kNotOpened + std::string("the opener ") + configured + " (url_opener) " +
         (problem ? *problem : "could not be started (" + std::string(std::strerror(error)) + ")") + "; " +
         kSetOpener;
}

}  // namespace

std::optional<std::string> openerProblem(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link is judged by its target. ENOTDIR comes when a part of
  // the path is not a directory.
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return "cannot be looked at (" + std::string(std::strerror(errno)) + ")";
  }
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  if (::access(path.c_str(), X_OK) != 0) return "is not executable";
  return std::nullopt;
}

UrlOpener::UrlOpener(MainLoop& loop, std::string program, std::function<void(const std::string&)> log)
    : m_loop(loop), m_program(std::move(program)), m_log(std::move(log)) {
  FARVIEW_UI_THREAD();
  // On failure m_wakeFd stays negative and the reaper polls on a timer instead.
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UrlOpener::~UrlOpener() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so the reaper, which checks it under the same lock before and after
    // poll, cannot miss it.
    m_stopping = true;
  }
  wake();
  if (m_reaper.joinable()) m_reaper.join();
  // Openers still running are left to end on their own; the process that outlives us reaps them.
  for (const Running& r : m_running) {
    if (r.pidfd >= 0) ::close(r.pidfd);
  }
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool UrlOpener::open(const std::string& address) {
  FARVIEW_UI_THREAD();
  const bool desktop = m_program.empty();
  if (desktop && !m_windowShown) {
    if (m_log) m_log("An address was not opened: no opener is configured (url_opener) and no window is shown");
    return false;
  }
  const char* program = desktop ? kDesktopOpener : m_program.c_str();
  char* const argv[] = {const_cast<char*>(program), const_cast<char*>(address.c_str()), nullptr};
  SpawnSetup setup;
  pid_t pid = -1;
  const int failed = desktop ? ::posix_spawnp(&pid, program, &setup.actions, &setup.attributes, argv, environ)
                             : ::posix_spawn(&pid, program, &setup.actions, &setup.attributes, argv, environ);
  if (failed != 0) {
    if (m_log) m_log(notStarted(m_program, failed));
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.push_back(Running{pid, openPidfd(pid)});
  }
  // Started only on the first successful open. The wake-up then makes a reaper that is already
  // blocked in poll rebuild its set with the new child's pidfd.
  if (!m_reaper.joinable()) m_reaper = std::thread([this] { reap(); });
  wake();
  return true;
}

void UrlOpener::wake() {
  if (m_wakeFd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

void UrlOpener::reap() {
  // Posted tasks lock this copy before calling reaped, so a status that arrives after m_alive is
  // released is dropped.
  const std::weak_ptr<bool> alive = m_alive;
  for (;;) {
    std::vector<Running> running;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) return;
      // Copied so that poll runs without holding the mutex and open can add children meanwhile.
      running = m_running;
    }
    // poll ignores a negative m_wakeFd and leaves its revents at zero. Example: one child without
    // a pidfd makes the timeout 200 ms, while with every child on a pidfd and the eventfd present,
    // poll waits without limit.
    std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}};
    // Without the wake-up descriptor (it could not be made) or for an opener without a pidfd: ask now
    // and then, so that the end is never missed.
    bool asking = m_wakeFd < 0;
    for (const Running& r : running) {
      if (r.pidfd >= 0) {
        fds.push_back({r.pidfd, POLLIN, 0});
      } else {
        asking = true;
      }
    }
    // Any poll error other than an interruption ends the reaper thread.
    if (::poll(fds.data(), fds.size(), asking ? kPollWithoutPidfdMs : -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the eventfd counter to zero, so the next poll blocks again.
      [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    }
    std::vector<int> statuses;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_stopping) return;
      for (auto it = m_running.begin(); it != m_running.end();) {
        int status = 0;
        const pid_t done = ::waitpid(it->pid, &status, WNOHANG);
        // ECHILD means the child can no longer be waited for, so its entry is dropped with no
        // status to report.
        if (done == it->pid || (done < 0 && errno == ECHILD)) {
          if (it->pidfd >= 0) ::close(it->pidfd);
          if (done == it->pid) statuses.push_back(status);
          it = m_running.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (int status : statuses) {
      m_loop.post([this, alive, status] {
        if (alive.lock()) reaped(status);
      });
    }
  }
}

void UrlOpener::reaped(int status) {
  // An exit with 0 logs nothing, and so does any status that is neither an exit nor a signal.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (!m_log) return;
  if (WIFEXITED(status)) {
    m_log("An address was not opened: the opener ended with status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    m_log("An address was not opened: the opener was ended by signal " + std::to_string(WTERMSIG(status)));
  }
}

}  // namespace farview::device
