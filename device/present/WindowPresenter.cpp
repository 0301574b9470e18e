#include "device/present/WindowPresenter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/canvas/Image.h"
#include "device/present/DisplayGuard.h"
#include "device/runloop/MainLoop.h"
#include "device/runloop/MainThread.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/Bundle.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

// The smallest window a person can make, in pixels a side.
constexpr int kMinimumWindowSide = 64;

bool hasDisplayVariable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

InterfaceOrientation orientationOf(QuarterTurns turns) {
  switch (turns.turns) {
    case 1: return InterfaceOrientation::LandscapeRight;
    case 2: return InterfaceOrientation::PortraitUpsideDown;
    case 3: return InterfaceOrientation::LandscapeLeft;
    default: return InterfaceOrientation::Portrait;
  }
}

// The screen's pixel size as the window shows it, turned with the interface.
Size turnedPixels(const Application& application, QuarterTurns turns) {
  const Size points = application.screenBounds().size;
  const double scale = application.screenScale();
  return turns.applyToSize(Size{points.width * scale, points.height * scale});
}

// The compositor's pixel layout: X R G B in a native 32-bit word.
bool isCompositorLayout(const SDL_Surface& surface) {
  return !SDL_MUSTLOCK(&surface) && (surface.format->format == SDL_PIXELFORMAT_RGB888 ||
                                     surface.format->format == SDL_PIXELFORMAT_ARGB8888);
}

// Gives `window` the main bundle's icon; one line in the log says why when it has none.
void showIcon(SDL_Window* window, const Application& application) {
  std::string error;
  const ImageRef icon = Image::loadPng((Bundle::main().folder() / kWindowIconFile).string(), &error);
  if (icon == nullptr) {
    application.log("the window has no icon: " + error);
    return;
  }
  RgbaImage pixels = icon->toRgba();
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.pixels.data(), pixels.width, pixels.height, 32,
                                                            pixels.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    application.log(std::string("the window has no icon: ") + SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace

WindowPresenter::WindowPresenter(Application& application, Screen& screen, std::string title)
    : m_application(application), m_title(std::move(title)), m_compositor(application, screen) {}

std::unique_ptr<WindowPresenter> WindowPresenter::open(Application& application, Screen& screen,
                                                       const std::string& title, std::string* error) {
  FARVIEW_UI_THREAD();
  auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot open a window: " + reason;
    return nullptr;
  };
  if (!hasDisplayVariable()) return fail("no display (DISPLAY is not set)");
  // Before SDL's video starts, so that the display's error handlers from before it come back after it.
  auto guard = std::make_unique<DisplayGuard>();
  // A desktop's display only (never the console's framebuffer); the program keeps its own signals.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The window's own pixels, never an OpenGL renderer: OpenGL here is the device's (EGL, current on
  // this thread), which a second context would displace.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("no display (") + SDL_GetError() + ")");
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return fail(std::string("no desktop display (video driver ") + (driver ? driver : "none") + ")");
  }
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter(application, screen, title));
  presenter->m_displayGuard = std::move(guard);
  // The keyboard first, so that the title says which one is in use.
  application.keyboard().setHardwareKeyboardAttached(true);
  presenter->m_windowTurns = presenter->m_compositor.interfaceTurns();
  const Size size = ScreenFit::fitted(turnedPixels(application, presenter->m_windowTurns), presenter->usableArea(), 1);
  presenter->m_window = SDL_CreateWindow(presenter->title().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         static_cast<int>(size.width), static_cast<int>(size.height),
                                         SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!presenter->m_window) {
    const std::string reason = SDL_GetError();
    presenter.reset();
    return fail(reason);
  }
  presenter->m_displayGuard->watch(presenter->m_window, [&application](const std::string& line) { application.log(line); });
  showIcon(presenter->m_window, application);
  presenter->m_sizesChosen.push_back({static_cast<int>(size.width), static_cast<int>(size.height)});
  presenter->m_titleShown = presenter->title();
  SDL_SetWindowMinimumSize(presenter->m_window, kMinimumWindowSide, kMinimumWindowSide);
  // Once shown, the desktop's borders are known: the window and its borders fit in the usable area.
  const Size fitting =
      ScreenFit::fitted(turnedPixels(application, presenter->m_windowTurns), presenter->usableArea(), 1);
  if (fitting.width < size.width || fitting.height < size.height) presenter->setWindowSize(fitting);
  presenter->placeWindow(fitting);
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(presenter->m_window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    presenter->m_refreshRate = mode.refresh_rate;
  }
  SDL_StartTextInput();
  // The display's connection, when the window knows it (X): what it sends wakes a waiting window.
  if (const int descriptor = displayConnectionDescriptor(presenter->m_window); descriptor >= 0) {
    presenter->m_displayWatch = application.loop().watchDescriptor(descriptor);
  }
  return presenter;
}

WindowPresenter::~WindowPresenter() {
  stop();
  // With the display's connection lost nothing may touch it, not even to close it: SDL's video stays.
  if (m_displayGuard && m_displayGuard->connectionLost()) return;
  if (m_window) {
    SDL_StopTextInput();
    SDL_DestroyWindow(m_window);
  }
  // A window the display destroyed makes the destruction an error: it reaches the guard, not SDL's
  // handler that quitting puts back.
  if (m_displayGuard) m_displayGuard->settle();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

std::string WindowPresenter::title() const {
  // The way to the other keyboard too: the on-screen one may cover every control that would close it.
  return m_title + (m_application.keyboard().hardwareKeyboardAttached()
                        ? " (hardware keyboard: Ctrl+K for the on-screen keyboard)"
                        : " (soft keyboard: Ctrl+K for the desktop keyboard)");
}

Size WindowPresenter::usableArea() const {
  SDL_Rect usable{0, 0, 0, 0};
  const int display = m_window ? std::max(0, SDL_GetWindowDisplayIndex(m_window)) : 0;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    // Nothing known about the desktop: the screen's own size.
    const Size pixels = turnedPixels(m_application, m_windowTurns);
    return pixels;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (m_window && SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  return Size{static_cast<double>(std::max(kMinimumWindowSide, usable.w - left - right)),
              static_cast<double>(std::max(kMinimumWindowSide, usable.h - top - bottom))};
}

void WindowPresenter::placeWindow(Size size) {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &usable) != 0) return;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  // Centred in the usable area, borders included.
  const int outerWidth = static_cast<int>(size.width) + left + right;
  const int outerHeight = static_cast<int>(size.height) + top + bottom;
  const int x = usable.x + std::max(0, (usable.w - outerWidth) / 2) + left;
  const int y = usable.y + std::max(0, (usable.h - outerHeight) / 2) + top;
  SDL_SetWindowPosition(m_window, x, y);
}

void WindowPresenter::start() {
  if (m_started || m_closed) return;
  m_started = true;
  if (m_displayWatch) {
    scheduleTick();
  } else {
    m_ticks = m_application.loop().addTimer(1.0 / m_refreshRate, true, [this] { tick(); });
  }
}

void WindowPresenter::stop() {
  m_started = false;
  stopWaiting();
  for (std::shared_ptr<Timer>* timer : {&m_ticks, &m_pumpTimer}) {
    if (*timer) (*timer)->invalidate();
    timer->reset();
  }
}

void WindowPresenter::stopWaiting() {
  if (m_waitingForActivity) m_application.loop().callAfterActivity(nullptr);
  m_waitingForActivity = false;
  if (m_displayWatch) m_displayWatch->cancel();
}

void WindowPresenter::scheduleTick() {
  stopWaiting();
  if (m_tickPosted || m_ticks) return;  // one is on its way
  MainLoop& loop = m_application.loop();
  const double wait = m_lastTick < 0 ? 0 : m_lastTick + 1 / m_refreshRate - loop.secondsSinceCreation();
  if (wait > 0) {
    m_ticks = loop.addTimer(wait, false, [this] {
      m_ticks.reset();
      tick();
    });
    return;
  }
  m_tickPosted = true;
  // Posted calls cannot be taken back: the call holds the presenter weakly.
  loop.post([alive = std::weak_ptr<bool>(m_alive), this] {
    if (!alive.lock()) return;
    m_tickPosted = false;
    if (m_started) tick();
  });
}

void WindowPresenter::scheduleNext(bool shown) {
  // The wheel's finger lifts on the first tick without wheel events.
  if (m_wheeling) {
    scheduleTick();
    return;
  }
  // What the display sent while the picture was shown is taken in now, so that it is not left waiting.
  if (shown) SDL_PumpEvents();
  if (closedByDisplay()) return;
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    scheduleTick();
    return;
  }
  // Nothing more to do until something runs or the display sends something (or it is time to take in
  // the display's events again).
  MainLoop& loop = m_application.loop();
  m_waitingForActivity = true;
  loop.callAfterActivity([this] {
    m_waitingForActivity = false;
    scheduleTick();
  });
  m_displayWatch->whenReadable([this] {
    m_displaySent = true;
    scheduleTick();
  });
  if (!m_pumpTimer) {
    m_pumpTimer = loop.addTimer(std::max(0.0, m_lastPump + kPumpInterval - loop.secondsSinceCreation()), false,
                                [this] {
                                  m_pumpTimer.reset();
                                  m_displaySent = true;
                                  scheduleTick();
                                });
  }
}

Point WindowPresenter::windowOrigin() const {
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

void WindowPresenter::tick() {
  FARVIEW_UI_THREAD();
  m_lastTick = m_application.loop().secondsSinceCreation();
  const bool shown = look();
  if (m_started && !m_closed && m_displayWatch) scheduleNext(shown);
}

bool WindowPresenter::look() {
  m_wheelMovedThisTick = false;
  // The display's events are taken in when it sent something (and now and then: SDL keeps the screen
  // saver away meanwhile); otherwise only those taken in already are read.
  const double now = m_application.loop().secondsSinceCreation();
  if (!m_displayWatch || m_displaySent || m_lastPump < 0 || now - m_lastPump >= kPumpInterval) {
    SDL_PumpEvents();
    m_lastPump = now;
    m_displaySent = false;
    if (m_pumpTimer) m_application.loop().setNextFiring(m_pumpTimer, kPumpInterval);
  }
  if (closedByDisplay()) return false;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(event);
    if (closedByDisplay()) return false;
    // A new size or a turn counts for the events after it (a click right after a resize lands where
    // the resized window shows).
    followInterface();
    refreshTarget();
  }
  if (m_wheeling && !m_wheelMovedThisTick) endWheelGesture();
  followInterface();
  followKeyboard();
  refreshTarget();
  if (closedByDisplay() || !m_surface) return false;
  const std::vector<PixelRect> rects = m_compositor.update();
  if (rects.empty() && !m_exposed) return false;
  const bool whole = m_exposed || (rects.size() == 1 && rects.front() == PixelRect{0, 0, m_surfaceWidth, m_surfaceHeight});
  if (!m_ownPixels.empty()) {
    // Our pixels into SDL's layout, where they changed.
    if (SDL_MUSTLOCK(m_surface) && SDL_LockSurface(m_surface) != 0) return false;
    const std::vector<PixelRect> converted = whole ? std::vector<PixelRect>{{0, 0, m_surfaceWidth, m_surfaceHeight}} : rects;
    for (const PixelRect& r : converted) {
      const auto* from = reinterpret_cast<const std::uint8_t*>(m_ownPixels.data()) +
                         (static_cast<std::size_t>(r.y) * m_surfaceWidth + r.x) * 4;
      auto* to = static_cast<std::uint8_t*>(m_surface->pixels) + static_cast<std::size_t>(r.y) * m_surface->pitch +
                 static_cast<std::size_t>(r.x) * m_surface->format->BytesPerPixel;
      SDL_ConvertPixels(r.width, r.height, SDL_PIXELFORMAT_RGB888, from, m_surfaceWidth * 4, m_surface->format->format,
                        to, m_surface->pitch);
    }
    if (SDL_MUSTLOCK(m_surface)) SDL_UnlockSurface(m_surface);
  }
  if (whole) {
    SDL_UpdateWindowSurface(m_window);
  } else {
    std::vector<SDL_Rect> shown;
    for (const PixelRect& r : rects) shown.push_back(SDL_Rect{r.x, r.y, r.width, r.height});
    SDL_UpdateWindowSurfaceRects(m_window, shown.data(), static_cast<int>(shown.size()));
  }
  m_exposed = false;
  ++m_framesShown;
  return true;
}

void WindowPresenter::followInterface() {
  const QuarterTurns turns = m_compositor.interfaceTurns();
  if (turns == m_windowTurns) return;
  // A window the person never resized takes the largest size that fits, as at the start; one the
  // person resized shows the turned screen at the zoom it had (a smaller window stays smaller). Both
  // within the usable area.
  const double zoom = m_resizedByPerson ? m_compositor.fit().zoom() : 1;
  m_windowTurns = turns;
  const Size size = ScreenFit::fitted(turnedPixels(m_application, turns), usableArea(), zoom);
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  SDL_GetWindowSize(m_window, &width, &height);
  setWindowSize(size);
  // About the same centre, inside the usable area.
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(m_window)), &usable) == 0) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const int w = static_cast<int>(size.width);
    const int h = static_cast<int>(size.height);
    const int newX = std::clamp(x + (width - w) / 2, usable.x + left, std::max(usable.x + left, usable.x + usable.w - right - w));
    const int newY = std::clamp(y + (height - h) / 2, usable.y + top, std::max(usable.y + top, usable.y + usable.h - bottom - h));
    SDL_SetWindowPosition(m_window, newX, newY);
  }
}

void WindowPresenter::setWindowSize(Size size) {
  const std::pair<int, int> chosen{static_cast<int>(size.width), static_cast<int>(size.height)};
  if (std::find(m_sizesChosen.begin(), m_sizesChosen.end(), chosen) == m_sizesChosen.end()) {
    m_sizesChosen.push_back(chosen);
  }
  SDL_SetWindowSize(m_window, chosen.first, chosen.second);
}

void WindowPresenter::refreshTarget() {
  SDL_Surface* surface = SDL_GetWindowSurface(m_window);
  if (!surface) {
    m_surface = nullptr;
    return;
  }
  if (surface == m_surface && surface->pixels == m_surfacePixels && surface->w == m_surfaceWidth &&
      surface->h == m_surfaceHeight) {
    return;
  }
  m_surface = surface;
  m_surfacePixels = surface->pixels;
  m_surfaceWidth = surface->w;
  m_surfaceHeight = surface->h;
  if (isCompositorLayout(*surface)) {
    m_ownPixels.clear();
    m_compositor.setTarget(static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch);
  } else {
    m_ownPixels.assign(static_cast<std::size_t>(surface->w) * surface->h, 0);
    m_compositor.setTarget(reinterpret_cast<std::uint8_t*>(m_ownPixels.data()), surface->w, surface->h,
                           surface->w * 4);
  }
}

void WindowPresenter::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: close(); break;
    case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: handleKey(event.key); break;
    case SDL_TEXTINPUT: handleText(event.text.text); break;
    case SDL_MOUSEBUTTONDOWN: handleButton(event.button, true); break;
    case SDL_MOUSEBUTTONUP: handleButton(event.button, false); break;
    case SDL_MOUSEMOTION: handleMotion(event.motion); break;
    case SDL_MOUSEWHEEL: handleWheel(event.wheel); break;
    case SDL_SYSWMEVENT:
      if (m_displayGuard) m_displayGuard->isDestroyNotice(event);
      break;
    default: break;
  }
}

void WindowPresenter::handleWindowEvent(const SDL_WindowEvent& event) {
  Application& app = m_application;
  switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      // The display hides a window before it destroys it: that is closing, not the home button.
      if (destroyNoticeQueued()) break;
      // The home button.
      if (app.state() == ApplicationState::Active) app.resignActive();
      if (app.state() == ApplicationState::Inactive) app.enterBackground();
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      if (app.state() == ApplicationState::Background) {
        app.enterForeground();
        app.becomeActive();
      }
      m_exposed = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      m_exposed = true;
      break;
    case SDL_WINDOWEVENT_CLOSE: close(); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // A size this presenter did not choose is the person's (or their desktop's) from now on. The
      // next tick takes the window's new surface.
      if (std::find(m_sizesChosen.begin(), m_sizesChosen.end(), std::pair<int, int>{event.data1, event.data2}) ==
          m_sizesChosen.end()) {
        m_resizedByPerson = true;
      }
      break;
    default: break;
  }
}

bool WindowPresenter::destroyNoticeQueued() const {
  if (!m_displayGuard) return false;
  std::array<SDL_Event, 256> queued;
  const int count = SDL_PeepEvents(queued.data(), static_cast<int>(queued.size()), SDL_PEEKEVENT, SDL_SYSWMEVENT,
                                   SDL_SYSWMEVENT);
  for (int i = 0; i < count; ++i) {
    if (m_displayGuard->isDestroyNotice(queued[static_cast<std::size_t>(i)])) return true;
  }
  return false;
}

bool WindowPresenter::closedByDisplay() {
  if (m_closed) return true;
  if (!m_displayGuard) return false;
  const bool lost = m_displayGuard->connectionLost();
  if (!lost && !m_displayGuard->windowGone()) return false;
  m_application.log(lost ? "the display's connection was lost: the application ends as closing the window ends it"
                         : "the display destroyed the window: the application ends as closing the window ends it");
  close();
  return true;
}

void WindowPresenter::close() {
  if (m_closed) return;
  m_closed = true;
  stop();
  m_application.terminate();
  m_application.loop().stop();
}

void WindowPresenter::handleKey(const SDL_KeyboardEvent& event) {
  if (event.keysym.sym == SDLK_LCTRL || event.keysym.sym == SDLK_RCTRL) {
    m_ctrlDown = event.state == SDL_PRESSED;
    return;
  }
  if (event.state != SDL_PRESSED) return;
  if ((event.keysym.mod & KMOD_CTRL) != 0) {
    switch (event.keysym.sym) {
      case SDLK_RIGHT: turnDevice(1); break;
      case SDLK_LEFT: turnDevice(-1); break;
      case SDLK_k:
        if (event.repeat == 0) toggleKeyboard();
        break;
      default: break;
    }
    return;
  }
  KeyPress key;
  switch (event.keysym.sym) {
    case SDLK_BACKSPACE: key.kind = KeyPress::Kind::Backspace; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: key.kind = KeyPress::Kind::Return; break;
    case SDLK_TAB: key.kind = KeyPress::Kind::Tab; break;
    case SDLK_LEFT: key.kind = KeyPress::Kind::Left; break;
    case SDLK_RIGHT: key.kind = KeyPress::Kind::Right; break;
    case SDLK_UP: key.kind = KeyPress::Kind::Up; break;
    case SDLK_DOWN: key.kind = KeyPress::Kind::Down; break;
    default: return;  // typed characters arrive as text
  }
  const Keyboard& keyboard = m_application.keyboard();
  if (!keyboard.hardwareKeyboardAttached()) {
    // The on-screen keyboard's keys only, while it is up.
    const bool onScreenKey = key.kind == KeyPress::Kind::Backspace || key.kind == KeyPress::Kind::Return;
    if (!onScreenKey || !keyboard.isShown()) return;
  }
  m_application.window().deliverKey(key);
}

void WindowPresenter::handleText(const char* text) {
  const Keyboard& keyboard = m_application.keyboard();
  if (!keyboard.hardwareKeyboardAttached() && !keyboard.isShown()) return;
  const std::u16string units = utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = utf16LengthAfter(units, i);
    m_application.window().deliverKey(KeyPress{KeyPress::Kind::Text, units.substr(i, n)});
    i += n;
  }
}

void WindowPresenter::turnDevice(int clockwise) {
  // Turning the device clockwise turns the interface a quarter back within the screen: portrait,
  // landscape left (home button left), upside down, landscape right.
  const QuarterTurns now = turnsFor(m_application.statusBarOrientation());
  m_application.rotateTo(orientationOf(QuarterTurns::of(now.turns - clockwise)));
}

void WindowPresenter::toggleKeyboard() {
  Keyboard& keyboard = m_application.keyboard();
  keyboard.setHardwareKeyboardAttached(!keyboard.hardwareKeyboardAttached());
  followKeyboard();
}

void WindowPresenter::followKeyboard() {
  const std::string now = title();
  if (now == m_titleShown) return;
  SDL_SetWindowTitle(m_window, now.c_str());
  m_titleShown = now;
}

Point WindowPresenter::screenPointWithin(Point window) const {
  const Point p = fit().screenPoint(window);
  const Rect screen = m_application.screenBounds();
  return Point{std::clamp(p.x, screen.minX(), screen.maxX()), std::clamp(p.y, screen.minY(), screen.maxY())};
}

std::vector<FingerPoint> WindowPresenter::fingersAt(Point point) const {
  if (!m_pinching) return {{0, point}};
  const Rect screen = m_application.screenBounds();
  const Point mirrored{2 * screen.midX() - point.x, 2 * screen.midY() - point.y};
  return {{0, point}, {1, mirrored}};
}

void WindowPresenter::handleButton(const SDL_MouseButtonEvent& event, bool down) {
  if (event.button != SDL_BUTTON_LEFT) return;
  TouchDispatcher& touches = m_application.window().touches();
  if (down) {
    Point point;
    if (m_pressing || !fit().screenPointOfPixel(event.x, event.y, &point)) return;
    if (m_wheeling) endWheelGesture();
    m_pressing = true;
    m_pinching = m_ctrlDown;
    touches.began(fingersAt(point), m_application.now());
  } else if (m_pressing) {
    touches.ended(fingersAt(screenPointWithin(Point{event.x + 0.5, event.y + 0.5})), m_application.now());
    m_pressing = false;
    m_pinching = false;
  }
}

void WindowPresenter::handleMotion(const SDL_MouseMotionEvent& event) {
  if (!m_pressing) return;
  m_application.window().touches().moved(fingersAt(screenPointWithin(Point{event.x + 0.5, event.y + 0.5})),
                                         m_application.now());
}

void WindowPresenter::handleWheel(const SDL_MouseWheelEvent& event) {
  if (m_pressing) return;
  TouchDispatcher& touches = m_application.window().touches();
  if (!m_wheeling) {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    Point point;
    if (!fit().screenPointOfPixel(x, y, &point)) return;
    m_wheelAt = Point{x + 0.5, y + 0.5};
    m_wheeling = true;
    touches.began({{0, point}}, m_application.now());
  }
  // Turning the wheel up shows what is above: the finger moves down the window, as on a touch screen.
  const double flip = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  const double notch = kWheelNotch * fit().zoom() * m_application.screenScale();  // window pixels
  m_wheelAt.x -= flip * event.x * notch;
  m_wheelAt.y += flip * event.y * notch;
  m_wheelMovedThisTick = true;
  touches.moved({{0, screenPointWithin(m_wheelAt)}}, m_application.now());
}

void WindowPresenter::endWheelGesture() {
  m_application.window().touches().ended({{0, screenPointWithin(m_wheelAt)}}, m_application.now());
  m_wheeling = false;
}

}  // namespace farview::device
