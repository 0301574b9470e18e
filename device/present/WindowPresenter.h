#pragma once
// Shows the device's screen in a desktop window (SDL2) for a person, and turns what the person does
// there into the device's input:
// - the window opens at the largest size that fits the display's usable area, at most the screen's
//   pixel size; it can be resized: the screen (composited at its own pixels) is scaled to fit with a
//   good filter, centred, its aspect kept, the rest black (WindowCompositor). Only what changed is drawn
//   again, at most once a refresh of the display, and nothing while nothing changes: on an X display
//   the window looks again only when the main loop ran something or the display sent something
//   (otherwise at every refresh);
// - the interface is shown upright: Ctrl+Right and Ctrl+Left turn the device a quarter clockwise or
//   back (the screen in front may refuse, as on the phone: nothing changes then); whenever the
//   interface turns (by these keys, a tour or the application), the window takes the turned size: the
//   largest that fits, as at the start, until the person resizes the window; after that, the turned
//   screen at the zoom the window had;
// - positions map to the screen's points through the same fit, at any size and orientation: the left
//   mouse button is one finger; with Ctrl held when it goes down, two fingers mirrored about the
//   screen's centre (a pinch); the wheel is one finger dragged (a notch moves it kWheelNotch points;
//   it lifts on the first tick without wheel events). Presses in the black border touch nothing;
// - the desktop keyboard is the device's hardware keyboard (typed text, arrows, Backspace, Return and
//   Tab go to the first responder); Ctrl+K detaches it, and then the on-screen keyboard shows and the
//   desktop's text, Backspace and Return play its keys while it is up; Ctrl+K attaches it again. The
//   window's title says which keyboard is in use and that Ctrl+K is the way to the other one (also when
//   something else attached or detached it);
// - minimising (or hiding) the window is the home button (resign active, enter the background),
//   restoring it brings the application back (enter the foreground, become active), closing it
//   terminates the application and stops the main loop. The display destroying the window, or losing
//   its connection, is closing it too; with the connection lost nothing touches the display again.
// Threads: main thread only: SDL is touched only on the main loop's thread, where its events are pumped.
// Everything here is owned by that thread; no locks.

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/present/DisplayGuard.h"
#include "device/present/WindowCompositor.h"
#include "device/ui/Geometry.h"
#include "device/ui/TouchDispatcher.h"

namespace farview::device {

class Application;
class DescriptorWatch;
class Screen;
class Timer;

// The window's icon: this PNG file of the main bundle (the desktop entry's icon at 256 pixels), decoded
// by our own reader. When it is missing or damaged the window shows without it.
inline constexpr const char* kWindowIconFile = "farview-256.png";

class WindowPresenter {
 public:
  // How far one notch of the wheel drags the finger, in points.
  static constexpr double kWheelNotch = 20;

  // Opens a window titled after `title` (and the keyboard in use) on the desktop's display, with the
  // main bundle's icon (without it when it cannot be read: one line in the application's log), and
  // attaches the hardware keyboard. Null, with a reason for a person, when there is no display to open
  // it on.
  static std::unique_ptr<WindowPresenter> open(Application& application, Screen& screen, const std::string& title,
                                               std::string* error);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Starts the ticks on the main loop, at most one a refresh of the display; `stop` ends them.
  void start();
  void stop();
  // One tick: the window's events into the device, then what changed of the screen into the window.
  void tick();

  // How many times the window's pixels were drawn and shown.
  std::uint64_t framesShown() const { return m_framesShown; }
  // Where the window's pixels are on the desktop.
  Point windowOrigin() const;
  // How the screen lies in the window's pixels.
  const ScreenFit& fit() const { return m_compositor.fit(); }
  std::string title() const;
  bool closed() const { return m_closed; }

 private:
  WindowPresenter(Application& application, Screen& screen, std::string title);
  // The desktop area a window may take: the display's usable area less the window's borders.
  Size usableArea() const;
  void placeWindow(Size size);
  // The tick's work; true when the window's pixels were shown.
  bool look();
  // The next tick: at once (but at most one a refresh) while there is more to do, else after the next
  // thing the main loop runs or the display sends.
  void scheduleNext(bool shown);
  void scheduleTick();
  void stopWaiting();
  void followInterface();
  void refreshTarget();
  void handle(const SDL_Event& event);
  void handleWindowEvent(const SDL_WindowEvent& event);
  void close();
  // Closes when the display destroyed the window or lost its connection; true when the window is
  // closed (by that or before).
  bool closedByDisplay();
  // Whether the display's notice that it destroyed the window waits in SDL's queue.
  bool destroyNoticeQueued() const;
  // Sets the window's size; a size the window takes later is the person's unless it is one of these.
  void setWindowSize(Size size);
  void handleKey(const SDL_KeyboardEvent& event);
  void handleText(const char* text);
  void turnDevice(int clockwise);
  void toggleKeyboard();
  // The title says the keyboard in use, whoever attached or detached it.
  void followKeyboard();
  void handleButton(const SDL_MouseButtonEvent& event, bool down);
  void handleMotion(const SDL_MouseMotionEvent& event);
  void handleWheel(const SDL_MouseWheelEvent& event);
  void endWheelGesture();
  std::vector<FingerPoint> fingersAt(Point point) const;
  // The screen point at a window position, kept inside the screen.
  Point screenPointWithin(Point window) const;

  Application& m_application;
  const std::string m_title;
  WindowCompositor m_compositor;
  SDL_Window* m_window = nullptr;
  // The ticks at every refresh, or on an X display the next tick; and there, while the window waits,
  // the time to take in the display's events again.
  std::shared_ptr<Timer> m_ticks;
  std::shared_ptr<Timer> m_pumpTimer;
  double m_refreshRate = 60;
  bool m_started = false;
  // Watches the display's connection, when the window knows it (X): what it sends wakes a waiting window.
  std::unique_ptr<DescriptorWatch> m_displayWatch;
  bool m_waitingForActivity = false;
  bool m_tickPosted = false;
  double m_lastTick = -1;  // the loop's seconds
  // When the display's events were last taken in, and whether it sent something since.
  double m_lastPump = -1;
  bool m_displaySent = false;
  static constexpr double kPumpInterval = 1;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // held weakly by posted ticks
  QuarterTurns m_windowTurns;    // the interface's turns the window's size was last chosen for
  // The sizes this presenter gave the window, and whether the person gave it another.
  std::vector<std::pair<int, int>> m_sizesChosen;
  bool m_resizedByPerson = false;
  // Takes the display's trouble (X) instead of letting it end the process.
  std::unique_ptr<DisplayGuard> m_displayGuard;
  std::string m_titleShown;
  // The window's pixels as SDL holds them, and ours when SDL's layout is not the compositor's.
  SDL_Surface* m_surface = nullptr;
  void* m_surfacePixels = nullptr;
  int m_surfaceWidth = 0;
  int m_surfaceHeight = 0;
  std::vector<std::uint32_t> m_ownPixels;
  bool m_exposed = true;         // the desktop asked for the window's pixels again
  bool m_closed = false;
  std::uint64_t m_framesShown = 0;
  // The mouse gesture under way: the left button is down; `m_pinching`: Ctrl was held when it went down.
  bool m_pressing = false;
  bool m_pinching = false;
  // Whether Ctrl is held, as the key events so far say (the events of a tick are read after SDL took
  // them all in, so its current modifier state may already be later than the event at hand).
  bool m_ctrlDown = false;
  // The wheel's finger under way and where it is, in window pixels; it lifts on the first tick without
  // wheel events.
  bool m_wheeling = false;
  bool m_wheelMovedThisTick = false;
  Point m_wheelAt;
};

}  // namespace farview::device
