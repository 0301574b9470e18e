#pragma once
// Shows the device's screen in a desktop window (SDL2) for a person, and turns what the person does
// there into the device's input:
// - the window is the screen at its pixel size (portrait, as the hardware is held), redrawn when the
//   screen changed, at most once a refresh of the display;
// - the left mouse button is one finger; with Ctrl held when it goes down, two fingers mirrored about
//   the screen's centre (a pinch); the wheel is a two-finger drag;
// - the keyboard is the device's hardware keyboard: typed text, arrows, Backspace, Return and Tab go to
//   the first responder;
// - minimising (or hiding) the window is the home button (resign active, enter the background),
//   restoring it brings the application back (enter the foreground, become active), closing it
//   terminates the application and stops the main loop.
// Threads: main thread only: SDL is touched only on the main loop's thread, where its events are pumped.
// Everything here is owned by that thread; no locks.

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/present/ScreenChanges.h"
#include "device/ui/Geometry.h"
#include "device/ui/TouchDispatcher.h"

namespace farview::device {

class Application;
class Screen;
class Timer;

class WindowPresenter {
 public:
  // Opens a window titled `title` on the desktop's display and attaches the hardware keyboard. Null,
  // with a reason for a person, when there is no display to open it on.
  static std::unique_ptr<WindowPresenter> open(Application& application, Screen& screen, const std::string& title,
                                               std::string* error);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Starts the ticks on the main loop at the display's refresh rate; `stop` ends them.
  void start();
  void stop();
  // One tick: the window's events into the device, then the screen when it changed.
  void tick();

  // How many times the screen was composited and shown.
  std::uint64_t framesShown() const { return m_framesShown; }
  // Where the window's pixels are on the desktop.
  Point windowOrigin() const;
  bool closed() const { return m_closed; }

 private:
  WindowPresenter(Application& application, Screen& screen);
  void handle(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void close();
  void handleKey(const SDL_KeyboardEvent& event);
  void handleText(const char* text);
  void handleButton(const SDL_MouseButtonEvent& event, bool down);
  void handleMotion(const SDL_MouseMotionEvent& event);
  void handleWheel(const SDL_MouseWheelEvent& event);
  void endWheelGesture();
  std::vector<FingerPoint> fingersAt(Point point) const;
  Point toPoints(int x, int y) const;
  void show();

  Application& m_application;
  Screen& m_screen;
  ScreenChanges m_changes;
  SDL_Window* m_window = nullptr;
  std::shared_ptr<Timer> m_ticks;
  double m_refreshRate = 60;
  bool m_exposed = true;         // the window asked to be drawn again whatever the screen did
  bool m_closed = false;
  std::uint64_t m_framesShown = 0;
  // The mouse gesture under way: the left button is down; `m_pinching`: Ctrl was held when it went down.
  bool m_pressing = false;
  bool m_pinching = false;
  // Whether Ctrl is held, as the key events so far say (the events of a tick are read after SDL took
  // them all in, so its current modifier state may already be later than the event at hand).
  bool m_ctrlDown = false;
  // The wheel's two-finger drag under way and where the fingers' midpoint is; it ends on the first tick
  // without wheel events.
  bool m_wheeling = false;
  bool m_wheelMovedThisTick = false;
  Point m_wheelAt;
};

}  // namespace farview::device
