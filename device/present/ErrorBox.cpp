#include "device/present/ErrorBox.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace farview::device {

namespace {

// Lines of about this many characters keep the box narrow on any screen.
constexpr std::size_t kBoxLineWidth = 72;

// SDL draws the box in a child process that it forks (on Wayland, zenity run from one), and gives no
// handle on it. That child inherits the blocked SIGINT and SIGTERM (TerminationSignals.h), so when a
// signal ends the program the box would stay on the screen, orphaned. Whatever ends the program (a
// signal, even SIGKILL), the kernel kills a child forked while the box is shown when the forking
// thread ends: the box's process never outlives the program. Its signals stay blocked, so that the
// program ends first and with its own status, also for a Ctrl-C, which reaches the box's process too.
struct BoxShown {
  std::atomic<bool> shown{false};
  pthread_t thread{};  // the thread showing the box, while `shown`
  pid_t process = 0;   // this process, while `shown`
};
BoxShown g_box;

// In every child that fork() makes, before fork() returns there: only system calls.
void endWithTheProgram() {
  if (!g_box.shown.load() || !pthread_equal(pthread_self(), g_box.thread)) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program ended before the line above: the child is already someone else's.
  if (getppid() != g_box.process) _exit(1);
}

}  // namespace

std::string wrapLines(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t lineStart = 0;  // in `wrapped`
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const bool first = wrapped.size() == lineStart;
    if (!first && wrapped.size() - lineStart + 1 + word.size() > width) {
      wrapped += '\n';
      lineStart = wrapped.size();
    } else if (!first) {
      wrapped += ' ';
    }
    wrapped += word;
    if (end < text.size() && text[end] == '\n') {
      wrapped += '\n';
      lineStart = wrapped.size();
    }
    start = end + 1;
  }
  return wrapped;
}

bool showErrorBox(const std::string& title, const std::string& text) {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, endWithTheProgram); });
  g_box.thread = pthread_self();
  g_box.process = getpid();
  g_box.shown.store(true);
  // SDL shows this box without SDL_Init, on a display connection of its own that it closes again.
  const bool shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(),
                                              wrapLines(text, kBoxLineWidth).c_str(), nullptr) == 0;
  g_box.shown.store(false);
  return shown;
}

}  // namespace farview::device
