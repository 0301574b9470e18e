#pragma once
// The desktop display's connection behind an SDL window, kept apart from the rest of the presenter
// (the X headers define names that clash with ours).
// Threads: the thread that owns the window.

#include <functional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace farview::device {

// The descriptor of the X display connection that `window` is shown through (what the display sends
// arrives there); -1 for another kind of display.
int displayConnectionDescriptor(SDL_Window* window);

// Keeps the display's trouble from ending the process, and says what it was. Xlib ends the process on
// an X error (a request that names the window after someone else destroyed it) and on a lost
// connection (the display went away); while a guard lives, Xlib calls it instead, from inside whatever
// X call met the trouble, and it only takes note:
// - the window is gone: the display destroyed it (a desktop's "close window" that destroys it, or
//   `xdotool windowclose`), seen in the display's notice of the destruction or in an error about it;
// - the connection is lost: from then on nothing may touch the display, not even to close it.
// Any other X error is logged and otherwise ignored. On a display other than X it watches nothing.
// One guard at a time (Xlib's handlers are the process's); made after SDL's video started, for the
// window it shows, and destroyed after SDL's video quit (or never quit, when the connection was lost),
// which puts back the handlers that were there before SDL's video started.
class DisplayGuard {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Before SDL's video starts: remembers the process's X error handlers.
  DisplayGuard();
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  // Takes the display's trouble for `window` from now on; the display's notices reach SDL's queue as
  // system events (`isDestroyNotice`).
  void watch(SDL_Window* window, Log log);
  bool windowGone() const;
  bool connectionLost() const;
  // Whether `event` is the display's notice that the window was destroyed; it takes note of it.
  bool isDestroyNotice(const SDL_Event& event);
  // Waits for the display's answers to everything asked so far, so that their errors reach the guard:
  // before SDL's video quits (which puts SDL's own error handler back first). Nothing once the
  // connection is lost.
  void settle();

 private:
  bool m_watching = false;
};

}  // namespace farview::device
