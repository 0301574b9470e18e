#include "device/present/WindowPresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "device/gl/RgbaImage.h"
#include "device/runloop/MainLoop.h"
#include "device/runloop/MainThread.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Screen.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace {

// The wheel's two fingers: how far apart they are and how far one notch moves them, in points.
constexpr double kWheelFingerGap = 40;
constexpr double kWheelNotch = 20;

bool hasDisplayVariable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

WindowPresenter::WindowPresenter(Application& application, Screen& screen)
    : m_application(application), m_screen(screen), m_changes(application) {}

std::unique_ptr<WindowPresenter> WindowPresenter::open(Application& application, Screen& screen,
                                                       const std::string& title, std::string* error) {
  FARVIEW_UI_THREAD();
  auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot open a window: " + reason;
    return nullptr;
  };
  if (!hasDisplayVariable()) return fail("no display (DISPLAY is not set)");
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
  std::unique_ptr<WindowPresenter> presenter(new WindowPresenter(application, screen));
  const Rect bounds = application.screenBounds();
  const double scale = application.screenScale();
  presenter->m_window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                         static_cast<int>(std::lround(bounds.width() * scale)),
                                         static_cast<int>(std::lround(bounds.height() * scale)), SDL_WINDOW_SHOWN);
  if (!presenter->m_window) {
    const std::string reason = SDL_GetError();
    presenter.reset();
    return fail(reason);
  }
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(presenter->m_window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    presenter->m_refreshRate = mode.refresh_rate;
  }
  SDL_StartTextInput();
  application.keyboard().setHardwareKeyboardAttached(true);
  return presenter;
}

WindowPresenter::~WindowPresenter() {
  stop();
  if (m_window) {
    SDL_StopTextInput();
    SDL_DestroyWindow(m_window);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void WindowPresenter::start() {
  if (m_ticks || m_closed) return;
  m_ticks = m_application.loop().addTimer(1.0 / m_refreshRate, true, [this] { tick(); });
}

void WindowPresenter::stop() {
  if (m_ticks) m_ticks->invalidate();
  m_ticks.reset();
}

Point WindowPresenter::windowOrigin() const {
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(m_window, &x, &y);
  return Point{static_cast<double>(x), static_cast<double>(y)};
}

void WindowPresenter::tick() {
  FARVIEW_UI_THREAD();
  m_wheelMovedThisTick = false;
  SDL_Event event;
  while (!m_closed && SDL_PollEvent(&event)) handle(event);
  if (m_closed) return;
  if (m_wheeling && !m_wheelMovedThisTick) endWheelGesture();
  if (m_exposed || m_changes.changed()) show();
}

void WindowPresenter::show() {
  const RgbaImage image = m_screen.render().upright();
  m_changes.taken();
  m_exposed = false;
  SDL_Surface* surface = SDL_GetWindowSurface(m_window);
  if (!surface) return;
  const int width = std::min(image.width, surface->w);
  const int height = std::min(image.height, surface->h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, image.pixels.data(), image.width * 4,
                    surface->format->format, surface->pixels, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(m_window);
  ++m_framesShown;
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
    default: break;
  }
}

void WindowPresenter::handleWindowEvent(const SDL_WindowEvent& event) {
  Application& app = m_application;
  switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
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
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      m_exposed = true;
      break;
    case SDL_WINDOWEVENT_CLOSE: close(); break;
    default: break;
  }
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
  m_application.window().deliverKey(key);
}

void WindowPresenter::handleText(const char* text) {
  const std::u16string units = utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size();) {
    const std::size_t n = utf16LengthAfter(units, i);
    m_application.window().deliverKey(KeyPress{KeyPress::Kind::Text, units.substr(i, n)});
    i += n;
  }
}

Point WindowPresenter::toPoints(int x, int y) const {
  const double scale = m_application.screenScale();
  return Point{x / scale, y / scale};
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
  const Point point = toPoints(event.x, event.y);
  if (down) {
    if (m_pressing) return;
    if (m_wheeling) endWheelGesture();
    m_pressing = true;
    m_pinching = m_ctrlDown;
    touches.began(fingersAt(point), m_application.now());
  } else if (m_pressing) {
    touches.ended(fingersAt(point), m_application.now());
    m_pressing = false;
    m_pinching = false;
  }
}

void WindowPresenter::handleMotion(const SDL_MouseMotionEvent& event) {
  if (!m_pressing) return;
  m_application.window().touches().moved(fingersAt(toPoints(event.x, event.y)), m_application.now());
}

namespace {

std::vector<FingerPoint> wheelFingers(Point middle) {
  return {{0, Point{middle.x - kWheelFingerGap / 2, middle.y}}, {1, Point{middle.x + kWheelFingerGap / 2, middle.y}}};
}

}  // namespace

void WindowPresenter::handleWheel(const SDL_MouseWheelEvent& event) {
  if (m_pressing) return;
  TouchDispatcher& touches = m_application.window().touches();
  if (!m_wheeling) {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    m_wheelAt = toPoints(x, y);
    m_wheeling = true;
    touches.began(wheelFingers(m_wheelAt), m_application.now());
  }
  // Turning the wheel up shows what is above: the fingers move down, as on a touch screen.
  const double flip = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  m_wheelAt.x -= flip * event.x * kWheelNotch;
  m_wheelAt.y += flip * event.y * kWheelNotch;
  m_wheelMovedThisTick = true;
  touches.moved(wheelFingers(m_wheelAt), m_application.now());
}

void WindowPresenter::endWheelGesture() {
  m_application.window().touches().ended(wheelFingers(m_wheelAt), m_application.now());
  m_wheeling = false;
}

}  // namespace farview::device
