// The application program `farview` across its life: a session the service resets mid-tour, a
// previous run's crash report at launch (with the rating prompt holding back and another account
// refused), and closing with the service gone.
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
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/RunProcess.h"
#include "tests/support/VirtualDisplay.h"

namespace farview::test {
namespace {

constexpr const char* kProductKey = "app-life-product-key";
constexpr const char* kProductSecret = "app-life-product-secret-0c7e";
constexpr const char* kAccount = "demo@example.com";
constexpr const char* kPassword = "demo-life-password";

// The reference service and the program's environment around one test; the program's data starts empty.
class AppLifeCycle : public ::testing::Test {
 protected:
  void startService(std::vector<std::string> arguments) {
    setEnv("FARVIEW_PRODUCT_KEY", kProductKey);
    setEnv("FARVIEW_PRODUCT_SECRET", kProductSecret);
    setEnv("FARVIEW_ACCOUNT_PASSWORD", kPassword);
    // The canvas, as on a machine without a GPU (the demo tour's test draws both ways).
    setEnv("FARVIEW_GLES2", "off");
    const CertSet& certs = testCertificates();
    std::vector<std::string> all{"--state", m_state.path().string(), "--certs", certs.dir, "--media", mediaFolder(),
                                 "--answer-commands", "--account", kAccount};
    all.insert(all.end(), arguments.begin(), arguments.end());
    m_service = std::make_unique<PeerProcess>("reference_service.py", all);
    setEnv("FARVIEW_SERVICE_ADDRESS", baseAddress());
    setEnv("FARVIEW_CA_FILE", certs.caCert);
    setEnv("XDG_DATA_HOME", m_state.file("data"));
  }

  void setEnv(const std::string& name, const std::string& value) {
    m_env.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  std::string baseAddress() const { return "https://localhost:" + std::to_string(m_service->port()); }
  std::filesystem::path dataRoot() const { return m_state.path() / "data" / "farview"; }

  // Writes a private file (its folders made private too) and returns its path.
  std::string writePrivate(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    for (std::filesystem::path folder = file.parent_path(); folder != m_state.path(); folder = folder.parent_path()) {
      ::chmod(folder.c_str(), 0700);
    }
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), 0600);
    return file.string();
  }

  ProgramRun playTour(const std::string& steps) {
    return runProgram({"--tour", writePrivate(m_state.path() / "tour.json", "{\"steps\": [" + steps + "]}")});
  }

  // The service's events of that name, and the requests it took at `path`.
  std::vector<Json::Value> events(const std::string& name) const { return m_service->events(name); }
  std::vector<Json::Value> requests(const std::string& path) const {
    std::vector<Json::Value> result;
    for (const Json::Value& request : events("request")) {
      if (request["path"].asString() == path) result.push_back(request);
    }
    return result;
  }

  // No secret in the program's lines and log, the service's log, or a data file outside the keychain.
  void expectNoSecret(const ProgramRun& run, std::vector<std::string> secrets) const {
    secrets.insert(secrets.end(), {kProductSecret, kPassword});
    const std::vector<std::string> texts = textsLeftBy(run, *m_service, dataRoot());
    for (const std::string& secret : secrets) {
      for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }

  static void expectPassed(const ProgramRun& run) {
    EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
    ASSERT_FALSE(run.lines.empty()) << run.errors;
    const Json::Value& summary = run.lines.back();
    EXPECT_TRUE(summary["failure"].isNull()) << summary["failure"].asString() << "\n" << run.errors;
    EXPECT_EQ(summary["steps_passed"].asInt(), summary["steps"].asInt());
  }

  ScratchDir m_state;
  std::unique_ptr<PeerProcess> m_service;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

constexpr const char* kWaitBrowsing = R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": 30})";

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
  const std::string info = readAll(std::string(FARVIEW_SOURCE_DIR) + "/resources/Info.plist");
  const std::size_t key = info.find("<key>CFBundleVersion</key>");
  ASSERT_NE(key, std::string::npos);
  const std::size_t open = info.find("<string>", key) + 8;
  const std::string version = info.substr(open, info.find("</string>", open) - open);
  writePrivate(dataRoot() / "Preferences" / "com.farview.browser.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>kPlauditCurrentVersion</key><string>" +
                   version +
                   "</string>"
                   "<key>kPlauditFirstUseDate</key><real>1000000000</real>"
                   "<key>kPlauditUseCount</key><integer>50</integer>"
                   "<key>kPlauditUsageTime</key><integer>1000</integer>"
                   "</dict></plist>\n");

  constexpr const char* kWrongPassword = "not-the-life-password";
  const ProgramRun tour = playTour(std::string(kWaitBrowsing) + R"(,
    {"kind": "tap", "label": "Settings"},
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 5},
    {"kind": "tap", "point": [151, 116]},
    {"kind": "wait", "until": {"visible": "E-mail"}, "limit": 5},
    {"kind": "tap", "point": [215, 190]},
    {"kind": "type", "text": "demo@example.com"},
    {"kind": "tap", "point": [215, 234]},
    {"kind": "type", "text": "not-the-life-password"},
    {"kind": "tap", "label": "Save"},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 5},
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 10},
    {"kind": "tap", "label": "Login"},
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
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_TRUE(silent.accept(std::chrono::seconds(1)).valid()) << "nothing asked the service's port";
  expectNoSecret(run, {});
}

// The desktop window on a virtual X display: a person's clicks and typing (real X input) log in with
// the demo account, and the desktop shows the remote page and the toolbar. The tour only watches
// (each step a wait that the clicks satisfy); it ends the run once the session is stopped.
TEST_F(AppLifeCycle, TheWindowLogsInThroughRealClicksAndTypingAndShowsTheRemotePage) {
  if (const std::string missing = missingXProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer's check at the windowed program's exit now and then crashes in the sanitizer's own
  // thread ("Tracer caught signal 11") while it reads the thread-local storage of the libraries SDL
  // loads and unloads; the headless runs of the same program keep the check.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  setEnv("ASAN_OPTIONS", sanitizerOptions && *sanitizerOptions ? std::string(sanitizerOptions) + ":detect_leaks=0"
                                                               : std::string("detect_leaks=0"));
#endif
  VirtualDisplay display(800, 1000);
  ASSERT_TRUE(display.started()) << display.errors();
  startService({});
  const std::string steps = std::string(kWaitBrowsing) + R"(,
    {"kind": "wait", "until": {"visible": "Save"}, "limit": 30},
    {"kind": "wait", "until": {"visible": "E-mail"}, "limit": 30},
    {"kind": "wait", "until": {"hidden": "Save"}, "limit": 30},
    {"kind": "wait", "until": {"tappable": "Login"}, "limit": 30},
    )" + kWaitBrowsing + R"(,
    {"kind": "wait", "until": {"visible": "Login"}, "limit": 30})";
  ChildProcess program({FARVIEW_PROGRAM, "--window", "--tour",
                        writePrivate(m_state.path() / "tour.json", "{\"steps\": [" + steps + "]}")});
  ASSERT_TRUE(program.started());
  const auto passed = [&](int step) {
    const std::string line = "\"passed\":true,\"step\":" + std::to_string(step) + "}";
    return program.waitForOutput([&](const std::string& out) { return out.find(line) != std::string::npos; },
                                 std::chrono::seconds(90));
  };
  ASSERT_TRUE(passed(1)) << program.output() << program.errorOutput();

  const ProcessResult found = runProcess({"xdotool", "search", "--sync", "--name", "^Farview$"});
  ASSERT_EQ(found.status, 0);
  const std::string window = found.output.substr(0, found.output.find('\n'));
  const ProcessResult geometry = runProcess({"xdotool", "getwindowgeometry", "--shell", window});
  int originX = -1;
  int originY = -1;
  std::sscanf(geometry.output.c_str(), "WINDOW=%*d X=%d Y=%d", &originX, &originY);
  ASSERT_GE(originX, 0) << geometry.output;
  ASSERT_GE(originY, 0) << geometry.output;
  // A point of the device's screen (320 x 480 points, two pixels each) on the desktop.
  const auto click = [&](int x, int y) {
    return xdotool({"mousemove", "--sync", std::to_string(originX + 2 * x), std::to_string(originY + 2 * y), "click",
                    "1"});
  };

  ASSERT_EQ(click(292, 450), 0);  // the toolbar's Settings
  ASSERT_TRUE(passed(2)) << program.output() << program.errorOutput();
  ASSERT_EQ(click(151, 116), 0);  // the Account segment
  ASSERT_TRUE(passed(3)) << program.output() << program.errorOutput();
  ASSERT_EQ(click(215, 190), 0);  // E-mail
  // Slower than xdotool's default: a busy X server can pair a shifted character ("@") with the wrong
  // modifier state.
  ASSERT_EQ(xdotool({"type", "--delay", "40", kAccount}), 0);
  ASSERT_EQ(click(215, 234), 0);  // Password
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
}

}  // namespace
}  // namespace farview::test
