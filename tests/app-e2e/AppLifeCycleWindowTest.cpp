// The application program `farview` in its desktop window as a person uses it: fitted to the screen,
// clicked, scrolled, typed on and turned; the pad with its popover and keyboard; the display ending the
// window; the picker and the opener through real X input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "device/gl/RgbaImage.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/SoftKeyboardView.h"
#include "tests/app-e2e/LifeCycle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/RunProcess.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"

namespace farview::test {
namespace {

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
  FARVIEW_SKIP_WITHOUT(missingXProgram());
  FARVIEW_SKIP_WITHOUT(missingKeyringProgram());
  withoutLeakCheck();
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
  FARVIEW_SKIP_WITHOUT(missingXProgram());
  withoutLeakCheck();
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
  FARVIEW_SKIP_WITHOUT(missingXProgram());
  withoutLeakCheck();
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

// The photo picker and an alert in the desktop window, through real X input: the address typed on the
// desktop's keyboard asks for a photo, a click on a thumbnail uploads it upright; an alert's "Open"
// clicked reaches the opener. The tour only watches.
TEST_F(AppLifeCycle, InTheWindowAClickOnAThumbnailUploadsAndAnAlertsOpenReachesTheOpener) {
  FARVIEW_SKIP_WITHOUT(missingXProgram());
  withoutLeakCheck();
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

}  // namespace
}  // namespace farview::test
