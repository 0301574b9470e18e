#include "device/present/DisplayGuard.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdio>
#include <utility>

#include "device/ProgramLine.h"

namespace farview::device {

int displayConnectionDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

// What the handlers found; Xlib calls them on the thread that made the X call, the window's.
struct Trouble {
  Display* display = nullptr;
  Window window = 0;
  bool windowGone = false;
  bool connectionLost = false;
  DisplayGuard::Log log;
};
Trouble g_trouble;
XErrorHandler g_previousErrorHandler = nullptr;
XIOErrorHandler g_previousIoErrorHandler = nullptr;

void note(const std::string& line) {
  if (g_trouble.log) {
    g_trouble.log(line);
  } else {
    writeProgramLine("display: " + line);
  }
}

// No X call here: the display may be in the middle of one.
int takeError(Display*, XErrorEvent* error) {
  const bool aboutTheWindow = error->resourceid == g_trouble.window &&
                              (error->error_code == BadWindow || error->error_code == BadDrawable);
  if (aboutTheWindow) {
    g_trouble.windowGone = true;
    return 0;
  }
  char line[160];
  std::snprintf(line, sizeof line, "the display refused a request (X error %d, request %d.%d, resource 0x%lx); ignored",
                error->error_code, error->request_code, error->minor_code, error->resourceid);
  note(line);
  return 0;
}

// The presenter says so once it finds the note.
int takeIoError(Display*) {
  g_trouble.connectionLost = true;
  return 0;
}

// Called instead of ending the process; the display is dead from here on.
void takeIoErrorExit(Display* display, void*) { takeIoError(display); }

}  // namespace

DisplayGuard::DisplayGuard() {
  // Xlib tells which handler was in force only when a new one is set: the default one for a moment,
  // then that one again.
  g_previousErrorHandler = XSetErrorHandler(nullptr);
  XSetErrorHandler(g_previousErrorHandler);
  g_previousIoErrorHandler = XSetIOErrorHandler(nullptr);
  XSetIOErrorHandler(g_previousIoErrorHandler);
}

DisplayGuard::~DisplayGuard() {
  if (!m_watching) return;
  // SDL's video has quit (or the display is dead): the handlers from before it started.
  XSetErrorHandler(g_previousErrorHandler);
  XSetIOErrorHandler(g_previousIoErrorHandler);
  g_trouble = Trouble{};
}

void DisplayGuard::watch(SDL_Window* window, Log log) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  m_watching = true;
  g_trouble = Trouble{};
  g_trouble.display = info.info.x11.display;
  g_trouble.window = info.info.x11.window;
  g_trouble.log = std::move(log);
  XSetErrorHandler(takeError);
  XSetIOErrorHandler(takeIoError);
  XSetIOErrorExitHandler(info.info.x11.display, takeIoErrorExit, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool DisplayGuard::windowGone() const { return m_watching && g_trouble.windowGone; }

bool DisplayGuard::connectionLost() const { return m_watching && g_trouble.connectionLost; }

void DisplayGuard::settle() {
  if (m_watching && !g_trouble.connectionLost && g_trouble.display != nullptr) XSync(g_trouble.display, False);
}

bool DisplayGuard::isDestroyNotice(const SDL_Event& event) {
  if (!m_watching || event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify || x.xdestroywindow.window != g_trouble.window) return false;
  g_trouble.windowGone = true;
  return true;
}

#else

DisplayGuard::DisplayGuard() = default;
DisplayGuard::~DisplayGuard() = default;
void DisplayGuard::watch(SDL_Window*, Log) {}
bool DisplayGuard::windowGone() const { return false; }
bool DisplayGuard::connectionLost() const { return false; }
bool DisplayGuard::isDestroyNotice(const SDL_Event&) { return false; }
void DisplayGuard::settle() {}

#endif

}  // namespace farview::device
