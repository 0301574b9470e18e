#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/gl/GlContext.h"
#include "device/present/WindowPresenter.h"
#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/Screen.h"
#include "device/ui/TextField.h"
#include "tests/device/UiTestSupport.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/VirtualDisplay.h"

namespace farview::device {
namespace {

using farview::test::ScopedEnv;
using test::TouchPad;
namespace ftest = farview::test;

TEST(DesktopWindow, WithoutADisplayItSaysSo) {
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
  MainLoop loop(MainLoop::ClockMode::Virtual);
  Application app(loop, DeviceProfile{});
  Screen screen(app);
  std::string error;
  EXPECT_FALSE(WindowPresenter::open(app, screen, "Farview", &error));
  EXPECT_EQ("cannot open a window: no display (DISPLAY is not set)", error);
}

// The device's screen in a window on a virtual X display of its own, driven by real X input.
class DesktopWindowOnX : public ::testing::Test {
 protected:
  static constexpr const char* kTitle = "Farview window test";
  // What the title adds for the keyboard in use.
  static constexpr const char* kHardwareTitle = " (hardware keyboard: Ctrl+K for the on-screen keyboard)";
  static constexpr const char* kSoftTitle = " (soft keyboard: Ctrl+K for the desktop keyboard)";

  // The virtual display's size: room for the whole screen at its own pixels unless a test says otherwise.
  int displayWidth = 800;
  int displayHeight = 1000;

  void SetUp() override {
    FARVIEW_SKIP_WITHOUT(ftest::missingXProgram());
    m_xvfb = std::make_unique<ftest::VirtualDisplay>(displayWidth, displayHeight);
    ASSERT_TRUE(m_xvfb->started()) << m_xvfb->errors();

    app = std::make_unique<Application>(loop, DeviceProfile{});
    root = std::make_shared<test::RecordingController>(nullptr, "root");
    app->window().setRootViewController(root);
    app->launch();
    root->view()->setBackgroundColor(Color::white());
    screen = std::make_unique<Screen>(*app);
  }

  void TearDown() override {
    presenter.reset();
    screen.reset();
    root.reset();
    app.reset();
    m_xvfb.reset();
  }

  void openWindow() {
    std::string error;
    presenter = WindowPresenter::open(*app, *screen, kTitle, &error);
    ASSERT_TRUE(presenter) << error;
    presenter->start();
    ASSERT_TRUE(until([&] { return presenter->framesShown() >= 1; }));
    const ftest::ProcessResult found = ftest::runProcess({"xdotool", "search", "--sync", "--name", kTitle});
    ASSERT_EQ(0, found.status);
    m_windowId = found.output.substr(0, found.output.find('\n'));
    ASSERT_EQ(0, xdotool({"windowfocus", "--sync", m_windowId}));
  }

  // Runs the main loop until `done` holds; the bound only ends a broken test.
  bool until(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(30)); }

  static int xdotool(std::vector<std::string> arguments) { return ftest::xdotool(std::move(arguments)); }

  // The desktop pixel that shows a screen point (portrait points), through the window's fit.
  std::pair<std::string, std::string> desktop(Point point) {
    const Point origin = presenter->windowOrigin();
    const Point window = presenter->fit().windowPoint(point);
    return {std::to_string(static_cast<int>(origin.x + std::floor(window.x))),
            std::to_string(static_cast<int>(origin.y + std::floor(window.y)))};
  }
  int click(Point point) {
    const auto [x, y] = desktop(point);
    return xdotool({"mousemove", "--sync", x, y, "click", "1"});
  }

  std::shared_ptr<Button> button(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setBackgroundColor(Color{0, 0, 1, 1});
    root->view()->addSubview(b);
    return b;
  }

  MainLoop loop;  // the real clock: X events arrive in their own time
  std::unique_ptr<Application> app;
  std::shared_ptr<test::RecordingController> root;  // turns unless told not to
  std::unique_ptr<Screen> screen;
  std::unique_ptr<WindowPresenter> presenter;

 private:
  std::unique_ptr<ftest::VirtualDisplay> m_xvfb;

 protected:
  std::string m_windowId;
  std::string display() const { return m_xvfb->name(); }
};

TEST_F(DesktopWindowOnX, ClicksAndTypingReachTheScreenAndItsPixelsShow) {
  int taps = 0;
  auto go = button("Go", Rect(20, 40, 120, 60));
  go->addAction([&](Control&) { ++taps; }, control_events::kTouchUpInside);
  auto field = std::make_shared<TextField>(Rect(20, 140, 280, 40));
  root->view()->addSubview(field);
  // The remote page's picture, drawn with OpenGL.
  std::string error;
  auto context = GlContext::create(1, 1, &error);
  ASSERT_TRUE(context) << error;
  auto gl = std::make_shared<View>(Rect(20, 300, 200, 100), Layer::Kind::OpenGl);
  root->view()->addSubview(gl);
  ASSERT_TRUE(gl->allocateGlStorage(*context));
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  context->present();
  ASSERT_NO_FATAL_FAILURE(openWindow());
  EXPECT_TRUE(app->keyboard().hardwareKeyboardAttached());

  // What the desktop shows of the window, grabbed from the X display.
  const Point origin = presenter->windowOrigin();
  ftest::ScreenGrab image;
  ASSERT_TRUE(ftest::grabScreen(display(), static_cast<int>(origin.x), static_cast<int>(origin.y), 640, 960, &image,
                                &error))
      << error;
  // The grab's colour conversion may move a component by a step or two.
  auto expectColor = [&](std::array<int, 3> expected, double x, double y, const char* what) {
    const uint8_t* p = image.at(static_cast<int>(x * 2), static_cast<int>(y * 2));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected[i], p[i], 3) << what;
  };
  expectColor({0, 0, 255}, 24, 20 + 44, "the button");
  expectColor({0, 255, 0}, 120, 20 + 350, "the OpenGL picture");
  expectColor({255, 255, 255}, 310, 20 + 250, "the root view");
  expectColor({26, 26, 26}, 160, 10, "the status bar");

  ASSERT_EQ(0, click(Point{80, 20 + 70}));
  EXPECT_TRUE(until([&] { return taps == 1; }));
  ASSERT_EQ(0, click(Point{160, 20 + 160}));
  ASSERT_TRUE(until([&] { return field->isFirstResponder(); }));
  EXPECT_FALSE(app->keyboard().isShown()) << "the hardware keyboard is attached";
  ASSERT_EQ(0, xdotool({"type", "Hi5x"}));
  EXPECT_TRUE(until([&] { return field->text() == u"Hi5x"; }));
  ASSERT_EQ(0, xdotool({"key", "BackSpace"}));
  EXPECT_TRUE(until([&] { return field->text() == u"Hi5"; }));
  EXPECT_EQ(1, taps);
  gl->layer().forgetContext(context.get());
}

TEST_F(DesktopWindowOnX, CtrlDragPinchesTheWheelDragsOneFingerAndTheWindowIsTheLifeCycle) {
  auto pad = std::make_shared<TouchPad>(Rect(0, 0, 320, 460));
  pad->setMultipleTouchEnabled(true);
  root->view()->addSubview(pad);
  ASSERT_NO_FATAL_FAILURE(openWindow());

  // At the screen's own pixels, a pixel's centre is a quarter point in from its corner. Ctrl + drag:
  // the second finger mirrored about the screen's centre (160, 240).
  const auto [x1, y1] = desktop(Point{100.25, 200.25});
  const auto [x2, y2] = desktop(Point{60.25, 160.25});
  ASSERT_EQ(0, xdotool({"mousemove", "--sync", x1, y1, "keydown", "ctrl", "mousedown", "1", "mousemove", "--sync", x2,
                        y2, "mouseup", "1", "keyup", "ctrl"}));
  ASSERT_TRUE(until([&] { return pad->ended.size() == 1; }));
  EXPECT_EQ((std::vector<Point>{{100.25, 200.25}, {219.75, 279.75}}), pad->began[0]);
  EXPECT_EQ((std::vector<Point>{{60.25, 160.25}, {259.75, 319.75}}), pad->ended[0]);

  // A notch of the wheel up: one finger at the pointer moves 20 points down, then lifts.
  ASSERT_EQ(0, xdotool({"mousemove", "--sync", x1, y1, "click", "4"}));
  ASSERT_TRUE(until([&] { return pad->ended.size() == 2; }));
  EXPECT_EQ((std::vector<Point>{{100.25, 200.25}}), pad->began[1]);
  EXPECT_EQ((std::vector<Point>{{100.25, 220.25}}), pad->ended[1]);

  // Hiding the window is the home button; showing it again brings the application back.
  ASSERT_EQ(0, xdotool({"windowunmap", "--sync", m_windowId}));
  EXPECT_TRUE(until([&] { return app->state() == ApplicationState::Background; }));
  ASSERT_EQ(0, xdotool({"windowmap", "--sync", m_windowId}));
  EXPECT_TRUE(until([&] { return app->state() == ApplicationState::Active; }));

  // Closing the window terminates the application.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(1, SDL_PushEvent(&quit));
  EXPECT_TRUE(until([&] { return presenter->closed(); }));
  EXPECT_EQ(ApplicationState::Terminated, app->state());
}

// A laptop's screen, 768 pixels high: the window opens at the largest size that fits, scaled; clicks
// land on what is drawn under them at any size and orientation.
class DesktopWindowOnALaptop : public DesktopWindowOnX {
 protected:
  DesktopWindowOnALaptop() {
    displayWidth = 1366;
    displayHeight = 768;
  }
  // The window's place and size on the desktop, as X has it.
  std::array<int, 4> geometry() {
    const ftest::ProcessResult shown = ftest::runProcess({"xdotool", "getwindowgeometry", "--shell", m_windowId});
    std::array<int, 4> g{-1, -1, -1, -1};
    std::sscanf(shown.output.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &g[0], &g[1], &g[2], &g[3]);
    return g;
  }
  bool windowSizeIs(int width, int height) {
    return until([&] {
      const auto g = geometry();
      return g[2] == width && g[3] == height && presenter->fit().windowWidth() == width &&
             presenter->fit().windowHeight() == height;
    });
  }
};

TEST_F(DesktopWindowOnALaptop, TheWindowFitsIsScaledTurnsAndItsClicksLandWhereTheyShow) {
  int taps = 0;
  auto go = button("Go", Rect(20, 40, 120, 60));
  go->addAction([&](Control&) { ++taps; }, control_events::kTouchUpInside);
  auto field = std::make_shared<TextField>(Rect(20, 140, 280, 40));
  root->view()->addSubview(field);
  auto pad = std::make_shared<TouchPad>(Rect(0, 190, 320, 90));  // on the screen in both orientations
  root->view()->addSubview(pad);
  ASSERT_NO_FATAL_FAILURE(openWindow());

  // The whole window inside the screen, at the largest size of the screen's shape: 640 x 960 at 0.8.
  const auto g = geometry();
  EXPECT_EQ(512, g[2]);
  EXPECT_EQ(768, g[3]);
  EXPECT_GE(g[0], 0);
  EXPECT_GE(g[1], 0);
  EXPECT_LE(g[0] + g[2], 1366);
  EXPECT_LE(g[1] + g[3], 768);
  // What the desktop shows: the button's blue, scaled.
  ftest::ScreenGrab image;
  std::string error;
  ASSERT_TRUE(ftest::grabScreen(display(), g[0], g[1], g[2], g[3], &image, &error)) << error;
  const Point blue = presenter->fit().windowPoint(Point{30, 20 + 50});
  const uint8_t* p = image.at(static_cast<int>(blue.x), static_cast<int>(blue.y));
  EXPECT_NEAR(0, p[0], 3);
  EXPECT_NEAR(255, p[2], 3);

  ASSERT_EQ(0, click(Point{30, 20 + 50}));
  EXPECT_TRUE(until([&] { return taps == 1; }));
  // Half the height: the picture is half the size, centred, and still takes the clicks.
  ASSERT_EQ(0, xdotool({"windowsize", "--sync", m_windowId, "512", "384"}));
  ASSERT_TRUE(windowSizeIs(512, 384));
  EXPECT_DOUBLE_EQ(0.4, presenter->fit().zoom());
  ASSERT_EQ(0, click(Point{130, 20 + 90}));
  EXPECT_TRUE(until([&] { return taps == 2; }));

  // Ctrl+Right turns the device clockwise: the interface is landscape with its home button on the
  // left, and the window takes the turned size.
  ASSERT_EQ(0, xdotool({"key", "ctrl+Right"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::LandscapeLeft; }));
  ASSERT_TRUE(windowSizeIs(384, 256));
  ASSERT_EQ(0, click(go->convertPointTo(Point{10, 10}, nullptr)));
  EXPECT_TRUE(until([&] { return taps == 3; }));
  // The wheel drags its finger down the interface: across the portrait screen to the right.
  const Point padMiddle = pad->convertPointTo(Point{160, 45}, nullptr);
  const auto [px, py] = desktop(padMiddle);
  ASSERT_EQ(0, xdotool({"mousemove", "--sync", px, py, "click", "4"}));
  ASSERT_TRUE(until([&] { return pad->ended.size() == 1; }));
  ASSERT_EQ(1u, pad->began[0].size());
  EXPECT_NEAR(WindowPresenter::kWheelNotch, pad->ended[0][0].x - pad->began[0][0].x, 1e-9);
  EXPECT_NEAR(0, pad->ended[0][0].y - pad->began[0][0].y, 1e-9);
  // A screen that refuses to turn keeps the interface (and the window) as they are. The keys are
  // handled in order: once Ctrl+K (below) took effect, the refused turn had been asked for.
  EXPECT_EQ(std::string(kTitle) + kHardwareTitle, presenter->title());
  root->allowRotation = false;
  ASSERT_EQ(0, xdotool({"key", "ctrl+Left", "ctrl+k"}));
  ASSERT_TRUE(until([&] { return !app->keyboard().hardwareKeyboardAttached(); }));
  EXPECT_EQ(InterfaceOrientation::LandscapeLeft, app->statusBarOrientation());
  EXPECT_EQ(384, presenter->fit().windowWidth());
  root->allowRotation = true;
  ASSERT_EQ(0, xdotool({"key", "ctrl+Left"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::Portrait; }));
  ASSERT_TRUE(windowSizeIs(256, 384));

  // Ctrl+K (above) detached the desktop keyboard: the on-screen keyboard shows for a focused field and
  // the desktop's keys play its keys; the title says which keyboard is in use.
  EXPECT_EQ(std::string(kTitle) + kSoftTitle, presenter->title());
  const ftest::ProcessResult name = ftest::runProcess({"xdotool", "getwindowname", m_windowId});
  EXPECT_EQ(std::string(kTitle) + kSoftTitle + "\n", name.output);
  ASSERT_EQ(0, click(Point{160, 20 + 160}));
  ASSERT_TRUE(until([&] { return field->isFirstResponder() && app->keyboard().isShown(); }));
  ASSERT_EQ(0, xdotool({"type", "ab"}));
  EXPECT_TRUE(until([&] { return field->text() == u"ab"; }));
  ASSERT_EQ(0, xdotool({"key", "ctrl+k"}));
  EXPECT_TRUE(until([&] { return app->keyboard().hardwareKeyboardAttached() && !app->keyboard().isShown(); }));
  EXPECT_EQ(std::string(kTitle) + kHardwareTitle, presenter->title());
  EXPECT_TRUE(until([&] {
    return ftest::runProcess({"xdotool", "getwindowname", m_windowId}).output == std::string(kTitle) + kHardwareTitle + "\n";
  }));
}

// A window the person never resized takes the largest size that fits after each turn, as at the start:
// the phone's 960 x 640 pixels whole in landscape, 512 x 768 in portrait again. Once the person resized
// it, a turn keeps its zoom.
TEST_F(DesktopWindowOnALaptop, ANeverResizedWindowTakesTheLargestSizeThatFitsAfterATurn) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_TRUE(windowSizeIs(512, 768));
  ASSERT_EQ(0, xdotool({"key", "ctrl+Right"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::LandscapeLeft; }));
  ASSERT_TRUE(windowSizeIs(960, 640));
  EXPECT_DOUBLE_EQ(1, presenter->fit().zoom());
  const auto g = geometry();
  EXPECT_TRUE(g[0] >= 0 && g[1] >= 0 && g[0] + 960 <= 1366 && g[1] + 640 <= 768) << g[0] << ", " << g[1];
  ASSERT_EQ(0, xdotool({"key", "ctrl+Left"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::Portrait; }));
  ASSERT_TRUE(windowSizeIs(512, 768));

  // The person's size: a turn keeps its zoom (0.5), whole inside the screen.
  ASSERT_EQ(0, xdotool({"windowsize", "--sync", m_windowId, "320", "480"}));
  ASSERT_TRUE(windowSizeIs(320, 480));
  ASSERT_EQ(0, xdotool({"key", "ctrl+Right"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::LandscapeLeft; }));
  ASSERT_TRUE(windowSizeIs(480, 320));
  ASSERT_EQ(0, xdotool({"key", "ctrl+Left"}));
  ASSERT_TRUE(until([&] { return app->statusBarOrientation() == InterfaceOrientation::Portrait; }));
  ASSERT_TRUE(windowSizeIs(320, 480));
}

// A window the display destroys (as `xdotool windowclose` does, or a desktop's close that destroys it)
// is closed: the application terminates without passing through the background, the main loop stops,
// and no X error ends the process. Taking the presenter down afterwards touches nothing that is gone.
TEST_F(DesktopWindowOnX, TheDisplayDestroyingTheWindowClosesIt) {
  std::vector<std::string> steps;
  auto watcher = std::make_shared<int>(0);
  for (const char* name : {notification_names::kDidEnterBackground, notification_names::kWillTerminate}) {
    app->notifications().addObserver(watcher, name, [&steps, name](const Notification&) { steps.push_back(name); });
  }
  std::vector<std::string> logged;
  app->setLog([&logged](const std::string& line) { logged.push_back(line); });
  ASSERT_NO_FATAL_FAILURE(openWindow());
  ASSERT_EQ(0, xdotool({"windowclose", m_windowId}));
  EXPECT_TRUE(until([&] { return presenter->closed(); }));
  EXPECT_EQ(ApplicationState::Terminated, app->state());
  EXPECT_EQ((std::vector<std::string>{notification_names::kWillTerminate}), steps);
  EXPECT_EQ((std::vector<std::string>{"the display destroyed the window: the application ends as closing the window ends it"}),
            logged);
  presenter.reset();
  // The display still takes a new window afterwards (for a new application: this one has ended).
  screen.reset();
  root.reset();
  app = std::make_unique<Application>(loop, DeviceProfile{});
  root = std::make_shared<test::RecordingController>(nullptr, "root");
  app->window().setRootViewController(root);
  app->launch();
  screen = std::make_unique<Screen>(*app);
  ASSERT_NO_FATAL_FAILURE(openWindow());
}

}  // namespace
}  // namespace farview::device
