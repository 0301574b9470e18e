// The application program `farview` at its edges: a signal at any moment, every failure saying why on
// one line of its own, and a configuration it cannot start with refused before anything is sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/TextChecks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PlainHttpServer.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VirtualDisplay.h"

namespace farview::test {
namespace {

using AppEdges = ProgramFixture;

// The lines of the program's own failure reasons: "farview: " and a stage.
std::vector<std::string> reasonLines(const std::string& errors) {
  static const std::regex reason(
      "farview: (registration|session request|session start|session server connect|login|handshake|TLS|stream): .*");
  std::vector<std::string> found;
  for (const std::string& line : linesOf(errors)) {
    if (std::regex_match(line, reason)) found.push_back(line);
  }
  return found;
}

// What a program must never print, whatever ended it.
void expectNoCrashReport(const std::string& errors) {
  for (const char* report : {"Assertion failed", "Check failed", "AddressSanitizer", "LeakSanitizer",
                             "runtime error:", "ThreadSanitizer"}) {
    EXPECT_EQ(errors.find(report), std::string::npos) << report << "\n" << errors;
  }
}

constexpr const char* kWaitForever = R"({"kind": "wait", "until": {"condition": "disconnected"}, "limit": 120})";

// SIGINT and SIGTERM at each moment of a run: the application terminates as closing it does (a tour ends
// at once, its summary says so), the stop address is fetched once a login stored it, and the program
// exits 130 or 143 without an assertion or a sanitizer's report.
TEST_F(AppEdges, ASignalAtAnyMomentTerminatesTheApplication) {
  enum class Moment { RegistrationAsked, LoginAsked, TourBrowsing, PicturesShown };
  struct Case {
    std::string name;
    std::string scenario;  // the service's; empty: none
    std::string steps;     // the tour's; empty: a plain headless run
    bool window;
    Moment moment;
    int signal;
    bool loginStarted;  // the stop address was stored
  };
  const std::vector<Case> cases{
      {"before registration", R"({"register": [{"delay": 60}]})", kWaitBrowsingMinute, false, Moment::RegistrationAsked,
       SIGINT, false},
      {"during login", R"({"run": [{"session": true, "delay": 60}]})", kWaitBrowsingMinute, false, Moment::LoginAsked,
       SIGTERM, true},
      {"while streaming, in a tour's wait", "", std::string(kWaitBrowsingMinute) + ", " + kWaitForever, false,
       Moment::TourBrowsing, SIGINT, true},
      {"while streaming, headless", "", "", false, Moment::PicturesShown, SIGTERM, true},
      {"in the window", "", std::string(kWaitBrowsingMinute) + ", " + kWaitForever, true, Moment::TourBrowsing, SIGTERM,
       true},
  };
  startService({});
  setEnv("FARVIEW_STOP_TIMEOUT", "5");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::unique_ptr<VirtualDisplay> display;
    std::vector<std::unique_ptr<ScopedEnv>> windowEnv;
    if (c.window) {
      if (const std::string missing = missingXProgram(); !missing.empty()) {
        if (inContinuousIntegration()) {
          ADD_FAILURE() << missing << " is not installed, though scripts/install-deps installs it (CI=true)";
        } else {
          std::printf("%s: skipped, %s is not installed\n", c.name.c_str(), missing.c_str());
        }
        continue;
      }
      if (const std::optional<std::string> options = asanOptionsForTheWindow()) {
        windowEnv.push_back(std::make_unique<ScopedEnv>("ASAN_OPTIONS", *options));
      }
      display = std::make_unique<VirtualDisplay>(800, 1000);
      ASSERT_TRUE(display->started()) << display->errors();
    }
    std::vector<std::string> scenario;
    if (!c.scenario.empty()) scenario = {"--scenario", writePrivate(m_state.path() / ("scenario" + std::to_string(i)), c.scenario)};
    const std::unique_ptr<PeerProcess> service = anotherService(scenario);
    setEnv("FARVIEW_SERVICE_ADDRESS", addressOf(*service));
    setEnv("XDG_DATA_HOME", m_state.file("data" + std::to_string(i)));
    std::vector<std::string> argv{FARVIEW_PROGRAM};
    if (c.window) argv.push_back("--window");
    if (!c.steps.empty()) argv.insert(argv.end(), {"--tour", tourFile(c.steps, "tour" + std::to_string(i))});
    ChildProcess program(argv);
    ASSERT_TRUE(program.started());

    const auto requested = [&](const std::string& path) {
      return !service->waitFor([&](const Json::Value& e) {
                        return e["event"].asString() == "request" && e["path"].asString() == path;
                      }, std::chrono::seconds(60)).isNull();
    };
    bool reached = false;
    switch (c.moment) {
      case Moment::RegistrationAsked: reached = requested("/register"); break;
      case Moment::LoginAsked: reached = requested("/run"); break;
      case Moment::TourBrowsing:
        reached = stepPassed(program, 1, std::chrono::seconds(60));
        break;
      case Moment::PicturesShown: reached = !service->waitForMessage("f", 0, std::chrono::seconds(60)).isNull(); break;
    }
    ASSERT_TRUE(reached) << program.output() << program.errorOutput();
    ASSERT_EQ(::kill(program.pid(), c.signal), 0);
    const ProgramRun run = finishProgram(program);

    EXPECT_EQ(run.exitStatus, 128 + c.signal) << run.errors;
    expectNoCrashReport(run.errors);
    EXPECT_EQ(service->events("stop_address").size(), c.loginStarted ? 1u : 0u);
    if (!c.steps.empty()) {
      ASSERT_FALSE(run.lines.empty()) << run.errors;
      const Json::Value& summary = run.lines.back();
      EXPECT_EQ(summary["event"].asString(), "summary");
      EXPECT_TRUE(summary["interrupted"].asBool());
      EXPECT_TRUE(summary["failure"].isNull()) << summary["failure"].asString();
      // The step under way was cut short: no line of its own.
      EXPECT_EQ(run.lines.size(), static_cast<std::size_t>(summary["steps_passed"].asInt()) + 1);
    } else {
      EXPECT_TRUE(run.lines.empty()) << run.output;
      // Headless without a tour: said once, at the start.
      EXPECT_TRUE(run.errors.starts_with("farview: no --tour and no --window: the application runs headless until "
                                         "SIGINT or SIGTERM (farview --help)\n"))
          << run.errors;
    }
  }
}

// Each way a session can fail, played by a tour that waits a short time for browsing: the tour fails,
// and one line of the program's own names the stage and the cause; nothing secret is printed. The runs
// go side by side, each with its own service where it needs one.
TEST_F(AppEdges, EveryFailureNamesItsStageAndCauseOnOneLine) {
  startService({});
  const CertSet& certs = testCertificates();
  const std::string goodService = baseAddress();
  const int closedPort = closedLoopbackPort();
  // A session server that takes the connection (the system's backlog does) and never answers.
  LoopbackListener silentServer;
  PlainHttpServer plainHttp;
  ASSERT_NE(plainHttp.port(), 0);
  const std::string plainHttpAddress = "https://127.0.0.1:" + std::to_string(plainHttp.port());
  const auto sessionAt = [](int port) {
    return R"({"run": [{"json": {"message": "127.0.0.1\n)" + std::to_string(port) + R"(\nnot-a-real-token"}}]})";
  };

  struct Case {
    std::string name;
    std::string service;   // the service's address; empty: a service of its own with `scenario`
    std::string scenario;  // its scenario (or "--run-failed")
    std::optional<std::string> productSecret;  // none: the service's
    std::optional<std::string> caFile;         // none: the test CA
    std::string reason;    // the start of the one line of ours
    // The bound on each whole HTTPS exchange (FARVIEW_EXCHANGE_TIMEOUT); none: the default, 30 s.
    std::optional<std::string> exchangeTimeout = std::nullopt;
  };
  const std::string failedDetail = "no session \x1b[31mfor you\x1b[0m today";
  const std::vector<Case> cases{
      {"closed port", "https://127.0.0.1:" + std::to_string(closedPort), "", {}, {}, "registration: cannot connect"},
      {"plain http server", plainHttpAddress, "", {}, {}, "registration: the server does not speak TLS"},
      {"wrong product secret", goodService, "", "not-the-product-secret", {},
       "registration: the broker answered HTTP status 403 (\"bad signature\"); the product key or secret was refused"},
      {"CA file of another CA", goodService, "", {}, certs.dir + "/other-ca.crt",
       "registration: the service's certificate is not trusted for this host"},
      {"broker answers 500", "", R"({"run": [{"status": 500}]})", {}, {},
       "session request: the broker answered HTTP status 500"},
      {"broker answers failed", "", "--run-failed", {}, {},
       "session request: the broker answered \"failed\": no session [31mfor you [0m today"},
      {"session server down", "", sessionAt(closedPort), {}, {},
       "session server connect: connection refused (127.0.0.1 port " + std::to_string(closedPort) + ")"},
      {"silent session server", "", sessionAt(silentServer.port()), {}, {}, "login: no answer within 5 s"},
      // A broker that sends its answer a byte every 0.2 s: each byte is well inside the idle time-out,
      // and the whole answer would take 10 s (registration) or 30 s (session request).
      {"broker drips its registration answer", "", R"({"register": [{"drip": 0.2}]})", {}, {},
       "registration: the answer did not complete in time (timed out: the whole exchange took longer than 2 s)",
       "2"},
      {"broker drips its session answer", "", R"({"run": [{"session": true, "drip": 0.2}]})", {}, {},
       "session request: the answer did not complete in time (timed out: the whole exchange took longer than 2 s)",
       "2"},
  };
  // The tour's limit: the silent server's login read gives up after 5 s, the dripping broker's exchange
  // after 2 s; the others fail at once. The runs go side by side, so the test takes this once.
  constexpr const char* kLimit = "9";
  std::vector<std::unique_ptr<PeerProcess>> services;
  std::vector<std::unique_ptr<ChildProcess>> programs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string address = c.service;
    if (address.empty()) {
      const std::vector<std::string> arguments =
          c.scenario == "--run-failed"
              ? std::vector<std::string>{"--run-failed", failedDetail}
              : std::vector<std::string>{"--scenario", writePrivate(m_state.path() / ("scenario" + std::to_string(i)), c.scenario)};
      services.push_back(anotherService(arguments));
      address = addressOf(*services.back());
    }
    // Each program takes the environment as it is when it starts.
    setEnv("FARVIEW_SERVICE_ADDRESS", address);
    setEnv("FARVIEW_PRODUCT_SECRET", c.productSecret.value_or(kProductSecret));
    setEnv("FARVIEW_CA_FILE", c.caFile.value_or(certs.caCert));
    setEnv("FARVIEW_EXCHANGE_TIMEOUT", c.exchangeTimeout);
    setEnv("XDG_DATA_HOME", m_state.file("data" + std::to_string(i)));
    const std::string steps =
        std::string(R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": )") + kLimit + "}";
    programs.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{FARVIEW_PROGRAM, "--tour", tourFile(steps, "tour" + std::to_string(i))}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramRun run = finishProgram(*programs[i]);
    EXPECT_EQ(run.exitStatus, 1) << run.errors;
    ASSERT_FALSE(run.lines.empty()) << run.errors;
    EXPECT_FALSE(run.lines.back()["failure"].isNull());
    const std::vector<std::string> reasons = reasonLines(run.errors);
    ASSERT_EQ(reasons.size(), 1u) << run.errors;
    EXPECT_TRUE(reasons[0].starts_with("farview: " + c.reason)) << reasons[0];
    expectNoCrashReport(run.errors);
    for (const std::string& secret : {std::string(kProductSecret), std::string("not-the-product-secret"),
                                      std::string("not-a-real-token"), std::string("signature="),
                                      std::string("\x1b")}) {
      EXPECT_EQ(run.output.find(secret), std::string::npos) << secret;
      EXPECT_EQ(run.errors.find(secret), std::string::npos) << secret;
    }
  }
}

// A configuration the program cannot start with: status 2 and one line that names the variable or the
// file's line but never the value, before anything reaches the service.
TEST_F(AppEdges, ConfigurationErrorsEndWithStatusTwoBeforeAnythingIsSent) {
  startService({});
  const std::string notPem = writePrivate(m_state.path() / "not-a-certificate.pem", "hello\n");
  const std::string folder = (m_state.path() / "a-folder").string();
  std::filesystem::create_directories(folder);
  const std::string missing = m_state.file("missing-ca.pem");
  const std::string configFile = writePrivate(m_state.path() / "farview.conf", "# the CA\nca_file = " + notPem + "\n");
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::string named;  // a part of the one line
    std::string value;  // what the line must not show
  };
  const std::vector<Case> cases{
      {"no product secret", {{"FARVIEW_PRODUCT_SECRET", std::nullopt}}, "FARVIEW_PRODUCT_SECRET", kProductSecret},
      {"no service address", {{"FARVIEW_SERVICE_ADDRESS", std::nullopt}}, "FARVIEW_SERVICE_ADDRESS", baseAddress()},
      {"CA file missing", {{"FARVIEW_CA_FILE", missing}}, "FARVIEW_CA_FILE", missing},
      {"CA file unreadable", {{"FARVIEW_CA_FILE", folder}}, "FARVIEW_CA_FILE", folder},
      {"CA file not PEM", {{"FARVIEW_CA_FILE", notPem}}, "FARVIEW_CA_FILE", notPem},
      {"CA file not PEM, from the file", {{"FARVIEW_CA_FILE", std::nullopt}, {"FARVIEW_CONFIG", configFile}},
       configFile + " line 2 (ca_file)", notPem},
      {"URL opener missing", {{"FARVIEW_URL_OPENER", missing}}, "FARVIEW_URL_OPENER names does not exist", missing},
      {"URL opener a directory", {{"FARVIEW_URL_OPENER", folder}}, "FARVIEW_URL_OPENER names is a directory", folder},
      {"URL opener not executable", {{"FARVIEW_URL_OPENER", notPem}}, "FARVIEW_URL_OPENER names is not executable",
       notPem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    for (const auto& [name, value] : c.environment) environment.push_back(std::make_unique<ScopedEnv>(name, value));
    const ProgramRun run = runProgram({"--tour", tourFile(kWaitBrowsingMinute)});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> lines = linesOf(run.errors);
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_TRUE(lines[0].starts_with("farview: configuration: ")) << lines[0];
    EXPECT_NE(lines[0].find(c.named), std::string::npos) << lines[0];
    std::string shown = lines[0];
    if (shown.find(configFile) != std::string::npos) shown.erase(shown.find(configFile), configFile.size());
    EXPECT_EQ(shown.find(c.value), std::string::npos) << lines[0];
  }
  EXPECT_TRUE(events("request").empty());
}

// A configuration file or a tour that is no regular file, is too long or nests too deep: the program
// reads it without waiting (a FIFO with no writer, a device), refuses it with status 2 and one line, and
// ends without a crash report, before anything is sent.
TEST_F(AppEdges, AConfigurationOrTourThatIsNoFileEndsTheStartWithStatusTwoAndOneLine) {
  startService({});
  const std::string fifo = m_state.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = m_state.file("a-folder");
  std::filesystem::create_directories(folder);
  const std::string longConfiguration =
      writePrivate(m_state.path() / "long.conf", std::string(64 * 1024, '#') + "\n");
  const std::string longTour = tourFile(std::string(1 << 20, ' ') + kWaitBrowsingMinute, "long.json");
  const std::string deepTour = writePrivate(m_state.path() / "deep.json",
                                            "{\"steps\": " + std::string(5000, '[') + std::string(5000, ']') + "}");
  const std::string goodTour = tourFile(kWaitBrowsingMinute);
  struct Case {
    std::string configuration;  // FARVIEW_CONFIG; empty: none
    std::string tour;
    std::string line;
  };
  const std::vector<Case> cases{
      {fifo, goodTour, "farview: configuration: " + fifo + " is not a regular file"},
      {"/dev/zero", goodTour, "farview: configuration: /dev/zero is not a regular file"},
      {folder, goodTour, "farview: configuration: " + folder + " is not a regular file"},
      {longConfiguration, goodTour, "farview: configuration: " + longConfiguration + " is longer than 64 KiB"},
      {"", fifo, "farview: the tour: " + fifo + " is not a regular file"},
      {"", "/dev/zero", "farview: the tour: /dev/zero is not a regular file"},
      {"", folder, "farview: the tour: " + folder + " is not a regular file"},
      {"", longTour, "farview: the tour: " + longTour + " is longer than 1 MiB"},
      {"", deepTour, "farview: the tour: the tour is not JSON: it nests deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ScopedEnv configuration("FARVIEW_CONFIG",
                                  c.configuration.empty() ? std::nullopt : std::optional<std::string>(c.configuration));
    const ProgramRun run = runProgram({"--tour", c.tour});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.line + "\n");
    EXPECT_FALSE(std::filesystem::exists(dataRoot() / "CrashReports" / "pending.report"));
  }
  EXPECT_TRUE(events("request").empty());
}

// SIGTERM while the program gets ready, before the application is made (here while it waits for a
// session bus that takes the connection and never answers): the program ends at once with 143, saying
// nothing more, instead of going on to the application once the wait is over.
TEST_F(AppEdges, ASignalBeforeTheApplicationIsMadeEndsTheProgramAtOnce) {
  startService({});
  LoopbackListener bus;
  setEnv("DBUS_SESSION_BUS_ADDRESS", "tcp:host=127.0.0.1,port=" + std::to_string(bus.port()));
  ChildProcess program({FARVIEW_PROGRAM, "--tour", tourFile(kWaitBrowsingMinute)});
  ASSERT_TRUE(program.started());
  const LoopbackPeer connected = bus.accept(std::chrono::seconds(60));
  ASSERT_TRUE(connected.valid()) << program.errorOutput();
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  const ProgramRun run = finishProgram(program);
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "") << "nothing after the wait: no keyring note, no drawing line";
  expectNoCrashReport(run.errors);
  EXPECT_TRUE(events("request").empty());
}

// scripts/demo on a terminal, as a person runs it, with Ctrl-C typed during the device's own login and
// later while the demo account browses: the program alone hears it, the application terminates (the
// service, in a session of its own, still answers the stop address), the summary is printed and the
// demo exits 130.
TEST_F(AppEdges, CtrlCInTheDemoEndsItWithItsSummaryAndStatus130) {
  struct Case {
    std::string name;
    std::string line;  // Ctrl-C once the terminal shows this
  };
  const std::vector<Case> cases{
      {"during the first session", "\"passed\":true,\"step\":2}"},
      {"while the account browses", "\"detail\":\"02-browsing.png\""},
  };
  // Both demos run side by side, each in its own folder with the test CA and the build's media in
  // place (nothing is made anew).
  std::vector<std::filesystem::path> folders;
  std::vector<std::unique_ptr<ChildProcess>> demos;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    folders.push_back(m_state.path() / ("demo" + std::to_string(i)));
    std::filesystem::create_directories(folders.back());
    std::filesystem::create_directory_symlink(testCertificates().dir, folders.back() / "certs");
    std::filesystem::create_directory_symlink(mediaFolder(), folders.back() / "media");
    setEnv("DEMO_OUT", folders.back().string());
    setEnv("DEMO_PROGRAM", std::string(FARVIEW_PROGRAM));
    demos.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{std::string(FARVIEW_SOURCE_DIR) + "/scripts/demo"}, ChildProcess::Stdio::Terminal));
    ASSERT_TRUE(demos.back()->started());
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ChildProcess& demo = *demos[i];
    ASSERT_TRUE(demo.waitForOutput([&](const std::string& shown) { return shown.find(c.line) != std::string::npos; },
                                   std::chrono::seconds(90)))
        << demo.output();
    ASSERT_TRUE(demo.writeInput("\x03"));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ChildProcess& demo = *demos[i];
    ASSERT_TRUE(demo.waitUntilOutputEnds(std::chrono::seconds(90))) << demo.output();
    const int status = demo.stop();
    const std::string shown = demo.output();
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 130) << shown;
    for (const char* part : {"demo: summary", "interrupted     true", "failure         null", "stop_fetched    true"}) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
    expectNoCrashReport(readText(folders[i] / "app.log"));
  }
}

}  // namespace
}  // namespace farview::test
