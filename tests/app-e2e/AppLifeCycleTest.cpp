// The application program `farview` across its life: a session the service resets mid-tour, a
// previous run's crash report at launch (with the rating prompt holding back and another account
// refused), closing with the service gone, the account's password across starts in the desktop's
// keyring (a private Secret Service) or, without a session bus, in the keychain file, and the desktop
// window as a person uses it (fitted to the screen, turned, the pad, the picker and the opener).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "device/gl/RgbaImage.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/SoftKeyboardView.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TextChecks.h"
#include "tests/support/RunProcess.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"

namespace farview::test {
namespace {

// The keychain's service (the bundle identifier) and the account password's item.
constexpr const char* kKeychainService = "com.farview.browser";
constexpr const char* kPasswordItem = "Setting[Password]";

// The life-cycle runs may also record the addresses the program opens, and run it in a window.
class AppLifeCycle : public ProgramFixture {
 protected:
  // The system's opener for the program: a script that appends each address it gets to a file, whose
  // path it returns.
  std::filesystem::path recordingOpener() {
    const std::filesystem::path record = m_state.path() / "opened.txt";
    const std::filesystem::path opener = m_state.path() / "opener";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    ::chmod(opener.c_str(), 0700);
    setEnv("FARVIEW_URL_OPENER", opener.string());
    return record;
  }

  void withoutLeakCheckForTheWindow() {
    if (const std::optional<std::string> options = asanOptionsForTheWindow()) setEnv("ASAN_OPTIONS", *options);
  }
};

constexpr const char* kWaitBrowsing = R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": 30})";

// From the browsing main screen: the settings' account with the demo e-mail and `password` typed and
// saved, then Login (the session stops for the new login first).
std::string saveAccountAndLogIn(const std::string& password) {
  return R"({"kind": "tap", "label": "Settings"},
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 5},
    {"kind": "tap", "label": "Account"},
    {"kind": "wait", "until": {"visible": "E-mail"}, "limit": 5},
    {"kind": "tap", "label": "E-mail"},
    {"kind": "type", "text": "demo@example.com"},
    {"kind": "tap", "label": "Password"},
    {"kind": "type", "text": ")" +
         password + R"("},
    {"kind": "tap", "label": "Save"},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 5},
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 10},
    {"kind": "tap", "label": "Login"})";
}

// The service resets the first session's connection while the tour browses; the application logs in
// again (a new session request, not only a new socket) and browses the second session. The second
// session request is answered late, so that the tour sees the new login under way.
TEST_F(AppLifeCycle, ASessionResetMidTourEndsInANewLoginAndBrowsingAgain) {
  const std::string scenario =
      writePrivate(m_state.path() / "scenario.json",
                   R"({"run": [{"session": true}, {"session": true, "delay": 2}],
                       "sessions": [{"stream": {"drop_after": 6}}, {}]})");
  startService({"--scenario", scenario});
  const ProgramRun tour = playTour(std::string(kWaitBrowsing) +
                                   R"(, {"kind": "wait", "until": {"condition": "connecting"}, "limit": 20}, )" +
                                   kWaitBrowsing);
  expectPassed(tour);

  EXPECT_EQ(requests("/run").size(), 2u);
  ASSERT_EQ(events("session_connection").size(), 2u);
  const std::vector<Json::Value> ends = events("stream_end");
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends[0]["reason"].asString(), "dropped");
  // Each login's first page was asked for on its own session: the second after the second connection.
  const std::vector<Json::Value> answered = events("answered");
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_GT(answered[1]["time"].asDouble(), events("session_connection")[1]["time"].asDouble());
  EXPECT_EQ(answered[1]["command"].asString(), "go https://www.example.com/");
  expectNoSecret(tour, {});
}

// The application's own stop (here the disconnect button) keeps the stopped session's connection until
// the next login; the tour's conditions follow what the screen says all the same: "disconnected" once
// "Disconnected from service" shows, and Login from there browses a new session.
TEST_F(AppLifeCycle, AfterTheOwnStopTheToursConditionsFollowTheScreen) {
  startService({});
  const ProgramRun tour = playTour(std::string(kWaitBrowsing) + R"(,
    {"kind": "tap", "label": "Stop"},
    {"kind": "wait", "until": {"condition": "disconnected"}, "limit": 10},
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 5},
    {"kind": "tap", "label": "Login"},
    )" + kWaitBrowsing);
  expectPassed(tour);
  EXPECT_NE(tour.errors.find("farview: Stopping because user pressed disconnect"), std::string::npos) << tour.errors;
  EXPECT_EQ(requests("/run").size(), 2u);
  EXPECT_EQ(events("session_connection").size(), 2u);
  expectNoSecret(tour, {});
}

// A crash report left by the previous run goes to the service at launch and is deleted once taken;
// the rating prompt, whose every other condition the seeded user defaults meet, holds back. In the same
// run an account other than the service's is refused: the login fails as a refused one.
TEST_F(AppLifeCycle, APendingCrashReportIsUploadedAtLaunchAndTheRatingPromptHoldsBack) {
  startService({});
  constexpr const char* kCrashId = "0123456789abcdef0123456789abcdef";
  setEnv("FARVIEW_CRASH_REPORT_ID", kCrashId);
  setEnv("FARVIEW_CRASH_REPORT_ADDRESS", baseAddress() + "/crash_report");
  setEnv("FARVIEW_RATING_PROBE_ADDRESS", baseAddress() + "/probe");
  const std::filesystem::path report = dataRoot() / "CrashReports" / "pending.report";
  writePrivate(report,
               "farview crash report 1\npid 4242\nthread 4242\nframe 0x1a2b /usr/bin/farview\n"
               "frame 0x3c4d /lib/x86_64-linux-gnu/libc.so.6\n");
  // Used long enough and often enough for this version to ask for a rating.
  writePrivate(dataRoot() / "Preferences" / "com.farview.browser.plist", ratingDueDefaults());

  constexpr const char* kWrongPassword = "not-the-life-password";
  const ProgramRun tour = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kWrongPassword) + R"(,
    {"kind": "wait", "until": {"visible": "Login Failed"}, "limit": 20},
    {"kind": "tap", "label": "Dismiss"})");
  expectPassed(tour);

  const std::vector<Json::Value> uploads = events("crash_report");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["app"].asString(), kCrashId);
  EXPECT_EQ(uploads[0]["first_line"].asString(), "farview crash report 1");
  EXPECT_EQ(uploads[0]["frames"].asInt(), 2);
  EXPECT_FALSE(std::filesystem::exists(report));
  EXPECT_NE(tour.errors.find("Rating prompt held back: the previous run crashed"), std::string::npos) << tour.errors;

  // The device's own login, then the refused account's.
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["body"].asString().find("email="), std::string::npos);
  EXPECT_NE(runs[1]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  EXPECT_EQ(events("session_connection").size(), 1u);
  expectNoSecret(tour, {kWrongPassword});
}

// Termination blocks on the stop address; with the service gone and its port accepting but never
// answering, the program still ends, within the fetch's configured bound.
TEST_F(AppLifeCycle, ClosingWithTheServiceGoneStillEnds) {
  startService({});
  setEnv("FARVIEW_STOP_TIMEOUT", "0.5");
  ChildProcess program({FARVIEW_PROGRAM});
  ASSERT_TRUE(program.started());
  // The login stored the stop address before its session connected.
  ASSERT_FALSE(m_service->waitForEvent("session_connection", std::chrono::seconds(60)).isNull())
      << program.errorOutput();

  const int port = m_service->port();
  ::kill(m_service->pid(), SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(m_service->pid(), &status, 0), m_service->pid());
  LoopbackListener silent(port);
  ::kill(program.pid(), SIGTERM);
  const ProgramRun run = finishProgram(program);
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.errors;
  EXPECT_TRUE(silent.accept(std::chrono::seconds(1)).valid()) << "nothing asked the service's port";
  expectNoSecret(run, {});
}

// The program's window on the virtual desktop, as xdotool finds it, and where it shows a point of the
// interface (upright, in points, as the person sees it): the screen is scaled to fit the window, its
// aspect kept, centred on whole pixels.
struct ShownWindow {
  std::string id;
  int x = -1, y = -1, width = 0, height = 0;
  double interfaceWidth = 320;  // points, upright; the status bar included
  double interfaceHeight = 480;
  double scale = 2;  // pixels a point

  // Reads the window's place and size again.
  bool measure() {
    const ProcessResult shown = runProcess({"xdotool", "getwindowgeometry", "--shell", id});
    return std::sscanf(shown.output.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &x, &y, &width, &height) == 4;
  }
  double zoom() const {
    return std::min(width / (interfaceWidth * scale), height / (interfaceHeight * scale));
  }
  // The desktop pixel (x, y) at a point of the interface, relative to the window or to the desktop.
  std::array<int, 2> pixel(double px, double py, bool onDesktop = true) const {
    const double k = scale * zoom();
    const double left = std::floor((width - interfaceWidth * k) / 2);
    const double top = std::floor((height - interfaceHeight * k) / 2);
    return {static_cast<int>(left + px * k) + (onDesktop ? x : 0), static_cast<int>(top + py * k) + (onDesktop ? y : 0)};
  }
  // What the desktop shows of the window.
  bool grab(const VirtualDisplay& display, ScreenGrab* grab) const {
    std::string error;
    return grabScreen(display.name(), x, y, width, height, grab, &error);
  }
  int click(double px, double py) const {
    const auto at = pixel(px, py);
    return xdotool({"mousemove", "--sync", std::to_string(at[0]), std::to_string(at[1]), "click", "1"});
  }
};

// The program's window, once it is shown: its title starts with "Farview".
ShownWindow findWindow() {
  ShownWindow window;
  const ProcessResult found = runProcess({"xdotool", "search", "--sync", "--name", "^Farview"});
  window.id = found.output.substr(0, found.output.find('\n'));
  window.measure();
  return window;
}

bool nearColor(const ScreenGrab& grab, std::array<int, 2> at, std::array<int, 3> color, int tolerance) {
  const std::uint8_t* p = grab.at(at[0], at[1]);
  for (int i = 0; i < 3; ++i) {
    if (std::abs(p[i] - color[i]) > tolerance) return false;
  }
  return true;
}

// The client messages of these types that the service decoded, from number `from` of them on.
std::vector<Json::Value> inputFrom(const PeerProcess& service, std::size_t from) {
  std::vector<Json::Value> messages;
  for (const Json::Value& m : service.events("message")) {
    const std::string type = m["type"].asString();
    if (type == "m" || type == "s" || type == "v") messages.push_back(m);
  }
  return std::vector<Json::Value>(messages.begin() + static_cast<std::ptrdiff_t>(std::min(from, messages.size())),
                                  messages.end());
}

std::size_t countOf(const std::vector<Json::Value>& messages, const std::string& type) {
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(),
                                                [&](const Json::Value& m) { return m["type"].asString() == type; }));
}

// The scan codes of the key messages ('k') the service decoded, from message number `from` on, once
// there are `count` of them (fewer when they do not come).
std::vector<int> keyScancodes(const PeerProcess& service, std::size_t from, std::size_t count) {
  std::vector<int> scancodes;
  waitUntil([&] {
    const std::vector<Json::Value> messages = service.events("message");
    scancodes.clear();
    for (std::size_t i = from; i < messages.size(); ++i) {
      if (messages[i]["type"].asString() == "k") scancodes.push_back(messages[i]["scancode"].asInt());
    }
    return scancodes.size() >= count;
  });
  return scancodes;
}

// Where the phone's drawn keyboard, up in portrait, shows the key `label`: its rectangle in the
// screen's points, from the keyboard's own layout (empty when it has no such key).
device::Rect phoneKeyOnScreen(const std::string& label) {
  device::MainLoop loop{device::MainLoop::ClockMode::Virtual};  // makes this the views' thread
  const device::DeviceProfile phone = device::DeviceProfile::phone();
  const device::Rect screen = phone.screenBounds();
  const device::Rect frame(0, screen.height() - phone.keyboardHeightPortrait, screen.width(),
                           phone.keyboardHeightPortrait);
  auto keyboard = device::View::make<device::SoftKeyboardView>(phone.idiom);
  keyboard->setFrame(frame);
  keyboard->layoutIfNeeded();
  const device::Button* key = keyboard->key(label);
  if (key == nullptr) return {};
  const device::Rect in = key->frame();
  return device::Rect(frame.x() + in.x(), frame.y() + in.y(), in.width(), in.height());
}


// The desktop window on a virtual laptop screen (1366 x 768): a person's clicks and typing (real X
// input) log in with the demo account, the desktop shows the remote page and the toolbar, the page list
// takes its clicks, the soft keyboard's key toolbar sends arrows and its keys type, the wheel scrolls as
// a one-finger drag does, Ctrl+Right turns the device (the service hears the landscape view), and after
// the window is made half as high a click on Login still logs in. The tour only watches (each step a
// wait that the clicks satisfy); it ends the run once the session is stopped.
TEST_F(AppLifeCycle, TheWindowFitsALaptopScreenAndAPersonsClicksWheelKeysAndTurnsReachTheService) {
  for (const std::string& missing : {missingXProgram(), missingKeyringProgram()}) {
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  withoutLeakCheckForTheWindow();
  VirtualDisplay display(1366, 768);
  ASSERT_TRUE(display.started()) << display.errors();
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  startService({});
  const std::string steps = std::string(kWaitBrowsing) + R"(,
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 30},
    {"kind": "wait", "until": {"visible": "E-mail"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 30},
    {"kind": "wait", "until": {"tappable": "Login"}, "limit": 30},
    )" + kWaitBrowsing + R"(,
    {"kind": "wait", "until": {"visible": "New"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "New"}, "limit": 30},
    {"kind": "wait", "until": {"visible": "Arrows"}, "limit": 60},
    {"kind": "wait", "until": {"hidden": "Arrows"}, "limit": 30},
    {"kind": "wait", "until": {"tappable": "Login"}, "limit": 30},
    )" + kWaitBrowsing + R"(,
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 30})";
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--tour", tourFile(steps)});
  ASSERT_TRUE(program.started());
  const auto passed = [&](int step) { return stepPassed(program, step); };
  ASSERT_TRUE(passed(1)) << program.output() << program.errorOutput();

  // The window opens whole inside the screen, at the largest size of the phone's shape that fits:
  // 640 x 960 pixels at 0.8.
  ShownWindow window = findWindow();
  ASSERT_FALSE(window.id.empty());
  EXPECT_EQ(window.width, 512);
  EXPECT_EQ(window.height, 768);
  EXPECT_GE(window.x, 0);
  EXPECT_GE(window.y, 0);
  EXPECT_LE(window.x + window.width, 1366);
  EXPECT_LE(window.y + window.height, 768);
  const ProcessResult title = runProcess({"xdotool", "getwindowname", window.id});
  EXPECT_EQ(title.output, "Farview (hardware keyboard: Ctrl+K for the on-screen keyboard)\n");

  ASSERT_EQ(window.click(292, 450), 0);  // the toolbar's Settings
  ASSERT_TRUE(passed(2)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(151, 116), 0);  // the Account segment
  ASSERT_TRUE(passed(3)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(215, 247), 0);  // E-mail, below the first section's footer
  // Slower than xdotool's default: a busy X server can pair a shifted character ("@") with the wrong
  // modifier state.
  ASSERT_EQ(xdotool({"type", "--delay", "40", kAccount}), 0);
  ASSERT_EQ(window.click(215, 291), 0);  // Password
  ASSERT_EQ(xdotool({"type", "--delay", "40", kPassword}), 0);
  ASSERT_EQ(window.click(280, 42), 0);  // Save
  ASSERT_TRUE(passed(5)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(160, 278), 0);  // Login
  ASSERT_TRUE(passed(6)) << program.output() << program.errorOutput();

  // What the desktop shows: the test pattern's green, yellow, blue and magenta bars near the page's foot
  // (its moving band may cover one), and the toolbar's light top line. The window follows the screen at
  // most at the display rate, so the desktop is looked at until it shows them (or a limit passes).
  bool pageShown = false;
  bool toolbarShown = false;
  waitUntil([&] {
    ScreenGrab grab;
    if (!window.grab(display, &grab)) return false;
    auto at = [&](double px, double py) { return window.pixel(px, py, false); };
    pageShown = nearColor(grab, at(80, 295), {0, 255, 0}, 40) + nearColor(grab, at(135, 295), {255, 255, 0}, 40) +
                    nearColor(grab, at(187.5, 295), {0, 0, 255}, 40) + nearColor(grab, at(240, 295), {255, 0, 255}, 40) >=
                3;
    toolbarShown = nearColor(grab, at(160, 436.5), {213, 213, 213}, 12);  // the middle of its 1-point line
    return pageShown && toolbarShown;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(pageShown) << "the remote page is not shown";
  EXPECT_TRUE(toolbarShown) << "the toolbar is not shown";

  // The page list: Pages, then the first page's row.
  ASSERT_EQ(window.click(215, 458), 0);
  ASSERT_TRUE(passed(7)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(160, 116), 0);
  ASSERT_TRUE(passed(8)) << program.output() << program.errorOutput();

  // A one-finger drag of 20 points up the page, then a notch of the wheel down at the same place: the
  // service hears the same pointer moves and scrolls for both (each a move and its momentum: six
  // pans), never a held button. The scrolls may differ by the fraction of a pixel that one pan carries
  // over to the next.
  const std::size_t before = inputFrom(*m_service, 0).size();
  const std::size_t movesBefore = countOf(inputFrom(*m_service, 0), "m");
  const auto from = window.pixel(160, 300);
  const auto to = window.pixel(160, 280);
  ASSERT_EQ(to[1], from[1] - 32) << "20 points are 32 pixels at this size";
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(from[0]), std::to_string(from[1]), "mousedown", "1",
                     "mousemove", "--sync", std::to_string(to[0]), std::to_string(to[1]), "mouseup", "1"}),
            0);
  ASSERT_FALSE(m_service->waitForMessage("m", movesBefore + 5, std::chrono::seconds(10)).isNull());
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(from[0]), std::to_string(from[1]), "click", "5"}), 0);
  ASSERT_FALSE(m_service->waitForMessage("m", movesBefore + 11, std::chrono::seconds(10)).isNull());
  std::vector<Json::Value> both = inputFrom(*m_service, before);
  const auto seventhMove = std::find_if(both.begin(), both.end(), [n = 0](const Json::Value& m) mutable {
    return m["type"].asString() == "m" && ++n == 7;
  });
  const std::size_t dragLength = static_cast<std::size_t>(seventhMove - both.begin());
  // The wheel's last scroll follows its last move.
  ASSERT_TRUE(waitUntil([&] { return inputFrom(*m_service, before).size() >= 2 * dragLength; }));
  both = inputFrom(*m_service, before);
  ASSERT_EQ(both.size(), 2 * dragLength);
  EXPECT_EQ(countOf(std::vector<Json::Value>(both.begin(), both.begin() + dragLength), "m"), 6u);
  EXPECT_GE(countOf(std::vector<Json::Value>(both.begin(), both.begin() + dragLength), "s"), 1u);
  for (std::size_t i = 0; i < dragLength; ++i) {
    const Json::Value& drag = both[i];
    const Json::Value& wheel = both[dragLength + i];
    ASSERT_EQ(drag["type"].asString(), wheel["type"].asString()) << i;
    if (drag["type"].asString() == "m") {
      EXPECT_EQ(drag["x"], wheel["x"]) << i;
      EXPECT_EQ(drag["y"], wheel["y"]) << i;
      EXPECT_EQ(drag["buttons"].asInt(), 0) << i;
      EXPECT_EQ(wheel["buttons"].asInt(), 0) << "the wheel holds no button: " << i;
    } else if (drag["type"].asString() == "s") {
      EXPECT_EQ(drag["dx"], wheel["dx"]) << i;
      EXPECT_NEAR(drag["dy"].asInt(), wheel["dy"].asInt(), 1) << i;
      EXPECT_GT(wheel["dy"].asInt(), 0) << "the page scrolls down: " << i;
    }
  }

  // Ctrl+Right turns the device: the window, never resized, takes the largest landscape size that fits
  // (the whole 960 x 640 pixels), the desktop shows the landscape layout (the toolbar's top line across
  // the whole turned width) and the service hears the landscape view (960 pixels wide).
  ASSERT_EQ(xdotool({"key", "ctrl+Right"}), 0);
  const Json::Value landscapeView = m_service->waitFor(
      [](const Json::Value& event) {
        return event["event"].asString() == "message" && event["type"].asString() == "v" &&
               event["view_width"].asInt() == 960;
      },
      std::chrono::seconds(10));
  ASSERT_FALSE(landscapeView.isNull()) << "no landscape viewport";
  EXPECT_LT(landscapeView["view_height"].asInt(), 640);
  ASSERT_TRUE(waitUntil([&] { return window.measure() && window.width == 960 && window.height == 640; }))
      << window.width << " x " << window.height;
  window.interfaceWidth = 480;
  window.interfaceHeight = 320;
  EXPECT_TRUE(waitUntil([&] {
    ScreenGrab grab;
    if (!window.grab(display, &grab)) return false;
    bool shown = true;
    for (double x : {20.0, 240.0, 460.0}) {
      shown = shown && nearColor(grab, window.pixel(x, 320 - 44 + 0.5, false), {213, 213, 213}, 16);
    }
    return shown;
  })) << "the landscape toolbar is not shown";
  ASSERT_EQ(xdotool({"key", "ctrl+Left"}), 0);
  ASSERT_TRUE(waitUntil([&] { return window.measure() && window.width == 512 && window.height == 768; }))
      << window.width << " x " << window.height;
  window.interfaceWidth = 320;
  window.interfaceHeight = 480;

  // Ctrl+K detaches the desktop keyboard: Keys shows the soft keyboard with the key toolbar on it, and
  // a click on its left arrow sends the arrow's key down and up.
  ASSERT_EQ(xdotool({"key", "ctrl+k"}), 0);
  ASSERT_EQ(window.click(161, 458), 0);  // the toolbar's Keys
  ASSERT_TRUE(passed(9)) << program.output() << program.errorOutput();
  const ProcessResult softTitle = runProcess({"xdotool", "getwindowname", window.id});
  EXPECT_EQ(softTitle.output, "Farview (soft keyboard: Ctrl+K for the desktop keyboard)\n");
  const std::size_t keysBefore = m_service->events("message").size();
  ASSERT_EQ(window.click(135, 242), 0);  // the key toolbar's left arrow
  EXPECT_EQ(keyScancodes(*m_service, keysBefore, 4), (std::vector<int>{0xE0, 75, 0xE0, 75 | 0x80}));

  // A click in the middle of the drawn keyboard's "q", where the keyboard's layout puts it, types it: the
  // service gets the key's down and up. The desktop shows the key there: its white face just inside its
  // left edge, the keyboard's grey ground just outside.
  const device::Rect q = phoneKeyOnScreen("q");
  ASSERT_FALSE(q.isEmpty());
  EXPECT_TRUE(waitUntil([&] {
    ScreenGrab grab;
    if (!window.grab(display, &grab)) return false;
    return nearColor(grab, window.pixel(q.minX() + 2, q.midY(), false), {252, 252, 252}, 16) &&
           nearColor(grab, window.pixel(q.minX() - 3, q.midY(), false), {209, 214, 222}, 16);
  })) << "the desktop does not show the key q where its layout puts it";
  const std::size_t typedBefore = m_service->events("message").size();
  ASSERT_EQ(window.click(q.midX(), q.midY()), 0);
  EXPECT_EQ(keyScancodes(*m_service, typedBefore, 2), (std::vector<int>{0x10, 0x10 | 0x80}));
  ASSERT_EQ(window.click(298, 242), 0);  // Done
  ASSERT_TRUE(passed(10)) << program.output() << program.errorOutput();
  ASSERT_EQ(xdotool({"key", "ctrl+k"}), 0);

  // Stop; the window made half as high; a click on Login logs in again.
  ASSERT_EQ(window.click(245, 411), 0);  // Stop
  ASSERT_TRUE(passed(11)) << program.output() << program.errorOutput();
  ASSERT_EQ(xdotool({"windowsize", "--sync", window.id, "512", "384"}), 0);
  ASSERT_TRUE(waitUntil([&] { return window.measure() && window.height == 384; }));
  ASSERT_EQ(window.click(160, 278), 0);  // Login
  ASSERT_TRUE(passed(12)) << program.output() << program.errorOutput();

  ASSERT_EQ(window.click(245, 411), 0);  // Stop
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  // The typed account logged in (twice), and closing fetched the stop address with it.
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_NE(runs[1]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  EXPECT_NE(runs[2]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  const std::vector<Json::Value> stops = events("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0]["match"].asBool());
  expectNoSecret(run, {});
  // The desktop's keyring keeps the typed password, and no file of the data folder does.
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_FALSE(inADataFile(kPassword));
}


// The pad in the window: it opens at the largest size of the pad's shape that fits; the service is told
// the pad's model; an Options row's picker opens as a popover; with the desktop keyboard detached the
// on-screen keyboard has the pad's height. The application's own settings have no Options row, so the
// run's bundle is the application's with one added. The same run then plays the demo's pad tour.
TEST_F(AppLifeCycle, ThePadInTheWindowShowsItsPopoverAndKeyboardAndTellsItsModel) {
  if (const std::string missing = missingXProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  withoutLeakCheckForTheWindow();
  const std::filesystem::path bundle = m_state.path() / "bundle";
  std::filesystem::copy(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources", bundle,
                        std::filesystem::copy_options::recursive);
  std::string settings = readText(bundle / "Settings.plist");
  const std::string about = "\t\t<dict>\n\t\t\t<key>Name</key>\n\t\t\t<string>About</string>";
  ASSERT_NE(settings.find(about), std::string::npos);
  settings.insert(settings.find(about),
                  "\t\t<dict><key>Name</key><string>Display</string><key>Items</key><array><dict>"
                  "<key>Name</key><string>Quality</string><key>Type</key><string>Options</string>"
                  "<key>Values</key><array><string>Low</string><string>Medium</string><string>High</string></array>"
                  "<key>Value</key><string>Medium</string></dict></array></dict>\n");
  std::ofstream(bundle / "Settings.plist", std::ios::binary | std::ios::trunc) << settings;
  setEnv("FARVIEW_BUNDLE", bundle.string());

  VirtualDisplay display(1366, 768);
  ASSERT_TRUE(display.started()) << display.errors();
  startService({});
  const std::string steps = std::string(kWaitBrowsing) + R"(,
    {"kind": "wait", "until": {"condition": "soft keyboard"}, "limit": 60},
    {"kind": "tap", "label": "Settings"},
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 30},
    {"kind": "snapshot", "name": "settings"},
    {"kind": "tap", "label": "Medium"},
    {"kind": "snapshot", "name": "popover"},
    {"kind": "tap", "point": [700, 900]},
    {"kind": "tap", "label": "Cancel"},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 30},
    {"kind": "tap", "label": "Keys"},
    {"kind": "wait", "until": {"visible": "Arrows"}, "limit": 60},
    {"kind": "snapshot", "name": "keyboard"},
    {"kind": "tap", "label": "Done"},
    {"kind": "wait", "until": {"hidden": "Arrows"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "Keyboard"}, "limit": 30})";
  Json::Value padTour;
  ASSERT_TRUE(Json::Reader().parse(readText(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources/tours/demo-pad.json"),
                                   padTour));
  std::string padSteps;
  for (const Json::Value& step : padTour["steps"]) padSteps += ", " + Json::FastWriter().write(step);
  const std::filesystem::path shots = m_state.path() / "shots";
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--device", "pad", "--tour", tourFile(steps + padSteps),
                        "--snapshots", shots.string()});
  ASSERT_TRUE(program.started());
  const auto passed = [&](int step) { return stepPassed(program, step); };
  ASSERT_TRUE(passed(1)) << program.output() << program.errorOutput();
  // 768 x 1024 pixels at 0.75, whole inside the screen.
  const ShownWindow window = findWindow();
  EXPECT_EQ(window.width, 576);
  EXPECT_EQ(window.height, 768);
  EXPECT_GE(window.x, 0);
  EXPECT_LE(window.x + window.width, 1366);
  // Ctrl+K detaches the desktop keyboard: the title says so, and Keys (below) shows the on-screen one.
  ASSERT_EQ(xdotool({"windowfocus", "--sync", window.id, "key", "ctrl+k"}), 0);
  ASSERT_TRUE(passed(2)) << program.output() << program.errorOutput();
  EXPECT_EQ(runProcess({"xdotool", "getwindowname", window.id}).output,
            "Farview (soft keyboard: Ctrl+K for the desktop keyboard)\n");
  const ProgramRun run = finishProgram(program);
  expectPassed(run);

  // The handshake names the pad.
  const std::vector<Json::Value> handshakes = events("handshake");
  ASSERT_FALSE(handshakes.empty());
  const Json::Value& device = handshakes[0]["description_json"]["deviceInfo"];
  EXPECT_EQ(device["model"].asString(), "iPad2,1");
  EXPECT_EQ(device["name"].asString(), "iPad");
  EXPECT_EQ(device["width"].asInt(), 768);
  EXPECT_EQ(device["height"].asInt(), 1024);

  auto load = [&](const std::string& name) {
    device::RgbaImage image;
    std::string error;
    EXPECT_TRUE(device::loadPng((shots / (name + ".png")).string(), &image, &error)) << error;
    EXPECT_EQ(image.width, 768) << name;
    EXPECT_EQ(image.height, 1024) << name;
    return image;
  };
  const device::RgbaImage before = load("settings");
  const device::RgbaImage popover = load("popover");
  const device::RgbaImage keyboard = load("keyboard");
  for (const char* name : {"pad-01-browsing", "pad-02-keyboard"}) load(name);
  for (const char* name : {"pad-03-landscape", "pad-04-settings"}) {
    device::RgbaImage landscape;
    std::string error;
    ASSERT_TRUE(device::loadPng((shots / (std::string(name) + ".png")).string(), &landscape, &error)) << error;
    EXPECT_EQ(landscape.width, 1024) << name;
    EXPECT_EQ(landscape.height, 768) << name;
  }
  if (before.width != 768 || popover.width != 768 || keyboard.width != 768) return;
  auto countNear = [](const device::RgbaImage& image, int x0, int y0, int x1, int y1, Rgb color) {
    return countPixels(image, x0, y0, x1 - x0, y1 - y0, [&](Rgb c) { return near(c, color, 8); });
  };
  // The popover: the picker's white 320 x 216 panel below the row, over the settings' grey ground (the
  // part below the table's rows, empty before).
  const int area = 40 * 80;
  EXPECT_LT(countNear(before, 330, 360, 370, 440, {255, 255, 255}), area / 10) << "white before the popover";
  EXPECT_GT(countNear(popover, 330, 360, 370, 440, {255, 255, 255}), area * 9 / 10) << "the popover's panel";
  // The keyboard: the pad's 264 points at the foot of the portrait screen (its ground shows at the
  // edges of the key rows), nothing of it above.
  const Rgb ground{209, 214, 222};
  EXPECT_GT(countNear(keyboard, 764, 1024 - 264 + 2, 768, 1024, ground), 4 * (264 - 2) * 8 / 10) << "keyboard";
  EXPECT_EQ(countNear(keyboard, 764, 1024 - 264 - 60, 768, 1024 - 264 - 2, ground), 0) << "above the keyboard";
}

// The display ending the window is closing it: a window the display destroys (`xdotool windowclose`,
// as a desktop's close that destroys it) and a display whose connection is lost (the display gone)
// each end the program with status 0, without an X error, after the stop address was fetched.
TEST_F(AppLifeCycle, TheDisplayDestroyingTheWindowOrGoingAwayIsClosingIt) {
  if (const std::string missing = missingXProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  withoutLeakCheckForTheWindow();
  startService({});
  std::size_t sessions = 0;
  for (const bool displayGone : {false, true}) {
    SCOPED_TRACE(displayGone ? "the display gone" : "the window destroyed");
    auto display = std::make_unique<VirtualDisplay>(1366, 768);
    ASSERT_TRUE(display->started()) << display->errors();
    ChildProcess program({FARVIEW_PROGRAM, "--window"});
    ASSERT_TRUE(program.started());
    // The login stored the stop address before its session connected.
    ++sessions;
    ASSERT_TRUE(waitUntil([&] { return events("session_connection").size() >= sessions; }, std::chrono::seconds(60)))
        << program.errorOutput();
    const ShownWindow window = findWindow();
    ASSERT_FALSE(window.id.empty());
    if (displayGone) {
      display.reset();
    } else {
      ASSERT_EQ(xdotool({"windowclose", window.id}), 0);
    }
    const ProgramRun run = finishProgram(program);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors.find("X Error"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(displayGone ? "the display's connection was lost" : "the display destroyed the window"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(events("stop").size(), sessions) << "the stop address was not fetched";
    expectNoSecret(run, {});
  }
}

// With the desktop's keyring, the settings screens keep the account's password there and in no file of
// the data folder, and the next start logs in with it.
TEST_F(AppLifeCycle, TheKeyringKeepsTheSettingsPasswordForTheNextStart) {
  if (const std::string missing = missingKeyringProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  startService({});
  const ProgramRun saved = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                    kWaitBrowsing);
  expectPassed(saved);
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_TRUE(keyring.lookup(kKeychainService, "UID[localhost]")) << "the device's UID";
  EXPECT_NE(keyring.search(kKeychainService, kPasswordItem).find("label = Farview: Setting[Password]"),
            std::string::npos);
  EXPECT_FALSE(inADataFile(kPassword));
  EXPECT_EQ(saved.errors.find("passwords are kept in the file"), std::string::npos) << saved.errors;

  const ProgramRun next = playTour(kWaitBrowsing);
  expectPassed(next);
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 3u);  // the device's own login, the account's, and the next start's
  EXPECT_NE(runs[2]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  const std::vector<Json::Value> stops = events("stop");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_TRUE(stops[1]["match"].asBool()) << "closing fetched the stop address with the keyring's password";
  EXPECT_FALSE(inADataFile(kPassword));
  expectNoSecret(next, {});
}

// Without a session bus the keychain file keeps the password and the program says so once; a keyring
// that refuses (its collection locked) leaves it there and the login goes on with it; the first start
// with a keyring that answers moves it into the keyring and out of the file.
TEST_F(AppLifeCycle, APasswordInTheFileMovesIntoTheKeyringUnlessTheKeyringRefuses) {
  if (const std::string missing = missingKeyringProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  startService({});
  const ProgramRun inFile = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                     kWaitBrowsing);
  expectPassed(inFile);
  EXPECT_EQ(count(inFile.errors, "farview: passwords are kept in the file " + keychainFile().string() +
                                     " (mode 0600), not in a keyring: no session bus\n"),
            1u)
      << inFile.errors;
  EXPECT_NE(readText(keychainFile()).find(kPassword), std::string::npos);
  expectNoSecret(inFile, {});
  {
    PrivateKeyring locked;
    ASSERT_TRUE(locked.started()) << locked.errors();
    ASSERT_TRUE(locked.lock());
    const ProgramRun refused = playTour(kWaitBrowsing);
    expectPassed(refused);
    // The locked keyring prompted at start (the prompt fails without a display, as a dismissed one does).
    EXPECT_EQ(count(refused.errors, "farview: waiting for the keyring (a prompt is shown)\n"), 1u) << refused.errors;
    EXPECT_EQ(count(refused.errors, "keychain: the keyring refused"), 1u) << refused.errors;
    EXPECT_EQ(refused.errors.find("passwords are kept in the file"), std::string::npos);
    EXPECT_NE(readText(keychainFile()).find(kPassword), std::string::npos);
    EXPECT_EQ(locked.search(kKeychainService, kPasswordItem), "");
    EXPECT_TRUE(events("stop").back()["match"].asBool()) << "the session logged in with the file's password";
    expectNoSecret(refused, {});
  }
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  const ProgramRun moved = playTour(kWaitBrowsing);
  expectPassed(moved);
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_FALSE(inADataFile(kPassword));
  EXPECT_TRUE(events("stop").back()["match"].asBool());
  EXPECT_EQ(events("stop").size(), 3u);
  EXPECT_EQ(moved.errors.find("keychain:"), std::string::npos) << moved.errors;
  EXPECT_EQ(moved.errors.find("waiting for the keyring"), std::string::npos) << "an unlocked keyring prompted";
}

// The device's stores damaged before the start: random bytes in the keychain's file, a FIFO in the user
// defaults' place, a folder in the saved settings' place. The start neither hangs nor floods: each is
// moved aside, said once with where it went, and the account typed in the settings is saved and used
// by the next start.
TEST_F(AppLifeCycle, DamagedStoresAreMovedAsideOnceAndSavingWorksAgain) {
  startService({});
  const std::filesystem::path defaults = dataRoot() / "Preferences" / "com.farview.browser.plist";
  writePrivate(keychainFile(), std::string("\x8f\x01\xfe random bytes \x00\x7f", 19));
  writePrivate(defaults.parent_path() / "other.plist", "");
  ASSERT_EQ(::mkfifo(defaults.c_str(), 0600), 0);
  std::filesystem::create_directories(dataRoot() / "Documents" / "Settings3.plist" / "inside");
  const ProgramRun saved = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                    kWaitBrowsing);
  expectPassed(saved);
  EXPECT_EQ(count(saved.errors, "farview: keychain: the keychain file is damaged"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "farview: user defaults: the file is damaged"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "Settings: \"Settings3.plist\" is damaged; moved aside to"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "the settings are not written"), 0u) << saved.errors;
  for (const std::filesystem::path& file : {keychainFile(), defaults, dataRoot() / "Documents" / "Settings3.plist"}) {
    EXPECT_EQ(setAside(file).size(), 1u) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file << " written anew";
  }

  const ProgramRun next = playTour(kWaitBrowsing);
  expectPassed(next);
  EXPECT_EQ(next.errors.find("damaged"), std::string::npos) << next.errors;
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_FALSE(runs.empty());
  EXPECT_NE(runs.back()["body"].asString().find("email=demo%40example.com"), std::string::npos);
  EXPECT_TRUE(events("stop").back()["match"].asBool()) << "the next start logged in with the saved password";
}

// A data folder where nothing can be written (its stores' folders are links to nowhere, which stop
// root too): the application browses, and each store's failure is one line, not one per attempt.
TEST_F(AppLifeCycle, ADataFolderThatTakesNothingIsSaidOncePerStore) {
  startService({});
  std::filesystem::create_directories(dataRoot());
  for (const char* folder : {"Keychain", "Preferences"}) {
    std::filesystem::create_symlink(m_state.path() / "gone", dataRoot() / folder);
  }
  // The settings' save is refused (the keychain takes no password), so the tour may stop there.
  const ProgramRun run = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword));
  EXPECT_EQ(count(run.errors, "farview: keychain: cannot make the folder"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "farview: user defaults: cannot make the folder"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "the keychain did not take a password"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "device UID: the keychain did not keep it"), 1u) << run.errors;
}

// The lines a file holds, once `count` of them are there (the openers the program started may still
// be writing when it ends); what is there after 10 s otherwise.
std::vector<std::string> linesOnceThere(const std::filesystem::path& file, std::size_t count) {
  std::vector<std::string> lines;
  // Polled: nothing tells the test when a program it did not start has written.
  waitUntil([&] {
    lines.clear();
    std::istringstream text(readText(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines.size() >= count;
  });
  return lines;
}

// The photo picker and an alert in the desktop window, through real X input: the address typed on the
// desktop's keyboard asks for a photo, a click on a thumbnail uploads it upright; an alert's "Open"
// clicked reaches the opener. The tour only watches.
TEST_F(AppLifeCycle, InTheWindowAClickOnAThumbnailUploadsAndAnAlertsOpenReachesTheOpener) {
  if (const std::string missing = missingXProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  withoutLeakCheckForTheWindow();
  VirtualDisplay display(800, 1000);
  ASSERT_TRUE(display.started()) << display.errors();
  const std::filesystem::path record = recordingOpener();
  const std::string photos = (m_state.path() / "photos").string();
  startService({"--photos", photos});
  setEnv("FARVIEW_PHOTOS_FOLDER", photos);
  const std::string steps = std::string(kWaitBrowsing) + R"(,
    {"kind": "wait", "until": {"tappable": "Address"}, "limit": 30},
    {"kind": "wait", "until": {"condition": "photos"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "Photos"}, "limit": 30},
    {"kind": "wait", "until": {"tappable": "Open"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "Open"}, "limit": 30})";
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--tour", tourFile(steps)});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(stepPassed(program, 2)) << program.output() << program.errorOutput();
  const ShownWindow window = findWindow();
  ASSERT_FALSE(window.id.empty());
  // An address typed into the bar and sent with Return (the desktop's keyboard is the device's).
  const auto go = [&](const char* address) {
    ASSERT_EQ(window.click(80, 42), 0);  // the address field (no ad strip above it here)
    ASSERT_EQ(xdotool({"type", "--delay", "40", address}), 0);
    ASSERT_EQ(xdotool({"key", "Return"}), 0);
  };

  go("photo.example");
  ASSERT_TRUE(stepPassed(program, 3)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(41, 105), 0);  // the newest photo's thumbnail: the first of the grid
  ASSERT_TRUE(stepPassed(program, 4)) << program.output() << program.errorOutput();
  const Json::Value upload = m_service->waitForEvent("upload", std::chrono::seconds(30));
  EXPECT_EQ(upload["width"].asInt(), 480);
  EXPECT_EQ(upload["height"].asInt(), 640);

  ASSERT_EQ(window.click(116, 458), 0);  // the toolbar's URL: the bar again
  go("alert.example");
  ASSERT_TRUE(stepPassed(program, 5)) << program.output() << program.errorOutput();
  ASSERT_EQ(window.click(160, 270), 0);  // the alert's "Open"
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  EXPECT_EQ(linesOnceThere(record, 1), std::vector<std::string>{"https://alert.example/offer"});
  expectNoSecret(run, {});
}

// Everything a person opens outside the application reaches the system's opener (here a script that
// records its argument), once each with its own address: the rating prompt's review page, an alert's
// "Open", the server's 'u' addresses of the allowed schemes, a banner's click and "Manage Account"; a 'u'
// with a script reaches nothing, and no address is logged. In the same run the photo picker that the
// server's 'm' opens shows the library's thumbnails and "Cancel" (a PNG); cancelled, the main screen
// takes the next tap; a second 'm' and a tap on the camera's sideways photo upload it upright.
TEST_F(AppLifeCycle, AddressesReachTheOpenerAndThePickerUploadsAnUprightPhoto) {
  const bool rating = hasDefaultRoute();  // the rating prompt's network check needs a route out
  const std::filesystem::path record = recordingOpener();
  const std::string photos = (m_state.path() / "photos").string();
  const std::string scenario = writePrivate(m_state.path() / "scenario.json", R"json({"sessions": [{"stream": {"answers":
      {"go links.example": [{"kind": "u", "address": "http://links.example/page?x=1"},
                            {"kind": "u", "address": "mailto:someone@example.com"},
                            {"kind": "u", "address": "tel:+15551234"},
                            {"kind": "u", "address": "javascript:alert(1)"}]}}}]})json");
  startService({"--ad-networks", "--photos", photos, "--scenario", scenario});
  setEnv("FARVIEW_PHOTOS_FOLDER", photos);
  setEnv("FARVIEW_AD_ADDRESS", baseAddress() + "/ad_banner");
  setEnv("FARVIEW_RATING_PROBE_ADDRESS", baseAddress() + "/probe");
  setEnv("FARVIEW_RATING_REVIEW_PAGE", "https://store.example/review?id=APP_ID");
  setEnv("FARVIEW_RATING_STORE_ID", "42");
  writePrivate(dataRoot() / "Preferences" / "com.farview.browser.plist", ratingDueDefaults());

  // Types an address into the address bar and sends it; the bar shows once browsing starts, and after
  // an address was sent the toolbar's "URL" shows it again.
  bool barShown = true;
  const auto go = [&barShown](const std::string& address) {
    const std::string show = barShown ? "" : R"({"kind": "tap", "label": "URL"},)";
    barShown = false;
    return show + R"(
      {"kind": "wait", "until": {"tappable": "Address"}, "limit": 5},
      {"kind": "tap", "label": "Address"},
      {"kind": "type", "text": ")" + address + R"("},
      {"kind": "key", "key": "return"},)";
  };
  std::string steps;
  if (rating) {
    steps += R"({"kind": "wait", "until": {"visible": "Remind me later"}, "limit": 20},
      {"kind": "tap", "label": "Rate Farview"},)";
  }
  // One call of go a statement: the bar's state follows the order of the steps.
  steps += std::string(kWaitBrowsing) + ",";
  steps += go("photo.example");
  steps += R"(
      {"kind": "wait", "until": {"condition": "photos"}, "limit": 10},
      {"kind": "snapshot", "name": "picker"},
      {"kind": "tap", "label": "Cancel"},
      {"kind": "wait", "until": {"hidden": "Photos"}, "limit": 5},
      {"kind": "tap", "label": "Pages"},
      {"kind": "wait", "until": {"tappable": "New"}, "limit": 5},
      {"kind": "tap", "label": "Done"},
      {"kind": "wait", "until": {"hidden": "New"}, "limit": 5},)";
  steps += go("photo.example");
  steps += R"(
      {"kind": "wait", "until": {"condition": "photos"}, "limit": 10},
      {"kind": "tap", "label": "portrait.jpg"},
      {"kind": "wait", "until": {"hidden": "Photos"}, "limit": 10},)";
  steps += go("alert.example");
  steps += R"(
      {"kind": "wait", "until": {"tappable": "Open"}, "limit": 10},
      {"kind": "tap", "label": "Open"},)";
  steps += go("links.example");
  steps += R"(
      {"kind": "wait", "until": {"tappable": "Advertisement"}, "limit": 20},
      {"kind": "tap", "label": "Advertisement"},
      {"kind": "tap", "label": "Settings"},
      {"kind": "wait", "until": {"visible": "Save"}, "limit": 5},
      {"kind": "tap", "label": "Account"},
      {"kind": "tap", "label": "E-mail"},
      {"kind": "type", "text": "demo@example.com"},
      {"kind": "tap", "label": "Password"},
      {"kind": "wait", "until": {"visible": "Manage Account"}, "limit": 5},
      {"kind": "tap", "label": "Manage Account"},
      {"kind": "tap", "label": "Cancel"},
      {"kind": "wait", "until": {"hidden": "Save"}, "limit": 5})";
  const std::string shots = (m_state.path() / "shots").string();
  const ProgramRun run = runProgram(
      {"--tour", tourFile(steps), "--snapshots", shots});
  expectPassed(run);

  std::vector<std::string> expected{"https://alert.example/offer", "http://links.example/page?x=1",
                                    "mailto:someone@example.com", "tel:+15551234",
                                    baseAddress() + "/login?email=demo%40example.com"};
  if (rating) expected.push_back("https://store.example/review?id=42");
  std::vector<std::string> opened = linesOnceThere(record, expected.size() + 1);
  // The banner shown is one network's; its click names that network.
  const auto click = std::find_if(opened.begin(), opened.end(), [](const std::string& address) {
    return address == "https://ads.example/click?network=AdMobAdNetwork" ||
           address == "https://ads.example/click?network=GreyStripeAdNetwork";
  });
  ASSERT_NE(click, opened.end()) << "the banner's click";
  opened.erase(click);
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, opened);
  for (const char* logged : {"links.example/page", "someone@example.com", "15551234", "alert.example/offer",
                             "store.example", "ads.example", "login?email"}) {
    EXPECT_EQ(run.errors.find(logged), std::string::npos) << logged;
  }
  EXPECT_NE(run.errors.find("Not opening an address of the scheme \"javascript\""), std::string::npos);

  // The photo: the camera's sideways picture, uploaded upright (stored 640 x 480, turned by its EXIF).
  const std::vector<Json::Value> uploads = events("upload");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["format"].asString(), "jpeg");
  EXPECT_EQ(uploads[0]["width"].asInt(), 480);
  EXPECT_EQ(uploads[0]["height"].asInt(), 640);
  // The picker as a person saw it: two thumbnails in the grid's first row, "Cancel" light on the bar.
  device::RgbaImage picker;
  std::string error;
  ASSERT_TRUE(device::loadPng(shots + "/picker.png", &picker, &error)) << error;
  const auto notWhite = [](Rgb c) { return c.r < 235 || c.g < 235 || c.b < 235; };
  const auto white = [](Rgb c) { return c.r > 235 && c.g > 235 && c.b > 235; };
  for (int column : {0, 1}) {  // 75-point thumbnails from (4, 68), 4 points apart
    EXPECT_GT(countPixels(picker, (4 + 79 * column) * 2, 68 * 2, 150, 150, notWhite), 150 * 150 * 9 / 10) << column;
  }
  EXPECT_EQ(countPixels(picker, (4 + 79 * 2) * 2, 68 * 2, 150, 150, notWhite), 0) << "only two photos";
  EXPECT_GT(countPixels(picker, 480, 40, 160, 88, white), 200) << "\"Cancel\"";
  expectNoSecret(run, {});
}

}  // namespace
}  // namespace farview::test
