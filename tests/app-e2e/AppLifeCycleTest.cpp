// The application program `farview` across its life: a session the service resets mid-tour, a
// previous run's crash report at launch (with the rating prompt holding back and another account
// refused), closing with the service gone, and the account's password across starts in the desktop's
// keyring (a private Secret Service) or, without a session bus, in the keychain file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "device/gl/RgbaImage.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/RunProcess.h"
#include "tests/support/VirtualDisplay.h"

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

  // LeakSanitizer's check at the windowed program's exit now and then crashes in the sanitizer's own
  // thread ("Tracer caught signal 11") while it reads the thread-local storage of the libraries SDL
  // loads and unloads; the headless runs of the same program keep the check.
  void withoutLeakCheckForTheWindow() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    setEnv("ASAN_OPTIONS", options && *options ? std::string(options) + ":detect_leaks=0"
                                               : std::string("detect_leaks=0"));
#endif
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

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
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

// The program's window on the virtual display: where its top-left corner is, and a click at a point of
// the device's screen (320 x 480 points, two pixels each).
struct DesktopWindow {
  int originX = -1;
  int originY = -1;
  int click(int x, int y) const {
    return xdotool({"mousemove", "--sync", std::to_string(originX + 2 * x), std::to_string(originY + 2 * y),
                    "click", "1"});
  }
};

DesktopWindow findWindow() {
  DesktopWindow window;
  const ProcessResult found = runProcess({"xdotool", "search", "--sync", "--name", "^Farview$"});
  EXPECT_EQ(found.status, 0);
  const std::string id = found.output.substr(0, found.output.find('\n'));
  const ProcessResult geometry = runProcess({"xdotool", "getwindowgeometry", "--shell", id});
  std::sscanf(geometry.output.c_str(), "WINDOW=%*d X=%d Y=%d", &window.originX, &window.originY);
  EXPECT_GE(window.originX, 0) << geometry.output;
  EXPECT_GE(window.originY, 0) << geometry.output;
  return window;
}

// Whether the program's tour passed step `step` (from 1) within 90 s.
bool stepPassed(ChildProcess& program, int step) {
  const std::string line = "\"passed\":true,\"step\":" + std::to_string(step) + "}";
  return program.waitForOutput([&](const std::string& out) { return out.find(line) != std::string::npos; },
                               std::chrono::seconds(90));
}

// The desktop window on a virtual X display: a person's clicks and typing (real X input) log in with
// the demo account, and the desktop shows the remote page and the toolbar; the desktop's keyring keeps
// the typed password. The tour only watches (each step a wait that the clicks satisfy); it ends the run
// once the session is stopped.
TEST_F(AppLifeCycle, TheWindowLogsInThroughRealClicksAndTypingAndShowsTheRemotePage) {
  for (const std::string& missing : {missingXProgram(), missingKeyringProgram()}) {
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  withoutLeakCheckForTheWindow();
  VirtualDisplay display(800, 1000);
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
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 30})";
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--tour", tourFile(steps)});
  ASSERT_TRUE(program.started());
  const auto passed = [&](int step) { return stepPassed(program, step); };
  ASSERT_TRUE(passed(1)) << program.output() << program.errorOutput();
  const DesktopWindow window = findWindow();
  ASSERT_GE(window.originX, 0);
  const int originX = window.originX;
  const int originY = window.originY;
  const auto click = [&](int x, int y) { return window.click(x, y); };

  ASSERT_EQ(click(292, 450), 0);  // the toolbar's Settings
  ASSERT_TRUE(passed(2)) << program.output() << program.errorOutput();
  ASSERT_EQ(click(151, 116), 0);  // the Account segment
  ASSERT_TRUE(passed(3)) << program.output() << program.errorOutput();
  ASSERT_EQ(click(215, 247), 0);  // E-mail, below the first section's footer
  // Slower than xdotool's default: a busy X server can pair a shifted character ("@") with the wrong
  // modifier state.
  ASSERT_EQ(xdotool({"type", "--delay", "40", kAccount}), 0);
  ASSERT_EQ(click(215, 291), 0);  // Password
  ASSERT_EQ(xdotool({"type", "--delay", "40", kPassword}), 0);
  ASSERT_EQ(click(280, 42), 0);  // Save
  ASSERT_TRUE(passed(5)) << program.output() << program.errorOutput();
  ASSERT_EQ(click(160, 278), 0);  // Login
  ASSERT_TRUE(passed(6)) << program.output() << program.errorOutput();

  // What the desktop shows: the test pattern's green, yellow, blue and magenta bars near the page's foot
  // (its moving band may cover one), and the toolbar's light top line. The window follows the screen at
  // most at the display rate, so the desktop is looked at until it shows them (or a limit passes).
  const auto near = [](const ScreenGrab& grab, int x, int y, std::array<int, 3> color, int tolerance) {
    const std::uint8_t* p = grab.at(x, y);
    for (int i = 0; i < 3; ++i) {
      if (std::abs(p[i] - color[i]) > tolerance) return false;
    }
    return true;
  };
  bool pageShown = false;
  bool toolbarShown = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    ScreenGrab grab;
    std::string error;
    ASSERT_TRUE(grabScreen(display.name(), originX, originY, 640, 960, &grab, &error)) << error;
    pageShown = near(grab, 160, 590, {0, 255, 0}, 40) + near(grab, 270, 590, {255, 255, 0}, 40) +
                    near(grab, 375, 590, {0, 0, 255}, 40) + near(grab, 480, 590, {255, 0, 255}, 40) >=
                3;
    toolbarShown = near(grab, 320, 872, {213, 213, 213}, 12);
  } while (!(pageShown && toolbarShown) && std::chrono::steady_clock::now() < limit);
  EXPECT_TRUE(pageShown) << "the remote page is not shown";
  EXPECT_TRUE(toolbarShown) << "the toolbar is not shown";

  ASSERT_EQ(click(245, 411), 0);  // Stop
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  // The typed account logged in, and closing fetched the stop address with it.
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[1]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  const std::vector<Json::Value> stops = events("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0]["match"].asBool());
  expectNoSecret(run, {});
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_FALSE(inADataFile(kPassword));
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
  EXPECT_NE(readAll(keychainFile()).find(kPassword), std::string::npos);
  expectNoSecret(inFile, {});
  {
    PrivateKeyring locked;
    ASSERT_TRUE(locked.started()) << locked.errors();
    ASSERT_TRUE(locked.lock());
    const ProgramRun refused = playTour(kWaitBrowsing);
    expectPassed(refused);
    EXPECT_EQ(count(refused.errors, "keychain: the keyring refused"), 1u) << refused.errors;
    EXPECT_EQ(refused.errors.find("passwords are kept in the file"), std::string::npos);
    EXPECT_NE(readAll(keychainFile()).find(kPassword), std::string::npos);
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
}

// The lines a file holds, once `count` of them are there (the openers the program started may still
// be writing when it ends); what is there after 10 s otherwise.
std::vector<std::string> linesOnceThere(const std::filesystem::path& file, std::size_t count) {
  std::vector<std::string> lines;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    lines.clear();
    std::istringstream text(readAll(file));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    // Polled: nothing tells the test when a program it did not start has written.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < limit);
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
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--tour",
                        writePrivate(m_state.path() / "tour.json", "{\"steps\": [" + steps + "]}")});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(stepPassed(program, 2)) << program.output() << program.errorOutput();
  const DesktopWindow window = findWindow();
  ASSERT_GE(window.originX, 0);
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
      {"--tour", writePrivate(m_state.path() / "tour.json", "{\"steps\": [" + steps + "]}"), "--snapshots", shots});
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
  const auto inked = [&](int x0, int y0, int width, int height, auto test) {
    int count = 0;
    for (int y = y0; y < y0 + height; ++y) {
      for (int x = x0; x < x0 + width; ++x) {
        const uint8_t* p = picker.at(x, y);
        count += test(p) ? 1 : 0;
      }
    }
    return count;
  };
  const auto notWhite = [](const uint8_t* p) { return p[0] < 235 || p[1] < 235 || p[2] < 235; };
  const auto white = [](const uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; };
  for (int column : {0, 1}) {  // 75-point thumbnails from (4, 68), 4 points apart
    EXPECT_GT(inked((4 + 79 * column) * 2, 68 * 2, 150, 150, notWhite), 150 * 150 * 9 / 10) << column;
  }
  EXPECT_EQ(inked((4 + 79 * 2) * 2, 68 * 2, 150, 150, notWhite), 0) << "only two photos";
  EXPECT_GT(inked(480, 40, 160, 88, white), 200) << "\"Cancel\"";
  expectNoSecret(run, {});
}

}  // namespace
}  // namespace farview::test
