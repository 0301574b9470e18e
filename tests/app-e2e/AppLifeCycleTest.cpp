// The application program `farview` across its sessions' life: a session the service resets mid-tour,
// the application's own stop, a previous run's crash report at launch (with the rating prompt holding
// back and another account refused), and closing with the service gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/app-e2e/LifeCycle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"

namespace farview::test {
namespace {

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
  // (The service's answer to the second may not go out before the tour's end closes the application;
  // what the application asked for is what this test is about.)
  std::vector<Json::Value> asked;
  for (const Json::Value& message : events("message")) {
    if (message["type"].asString() == "c" && message["text"].asString().starts_with("go ")) asked.push_back(message);
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_GT(asked[1]["time"].asDouble(), events("session_connection")[1]["time"].asDouble());
  EXPECT_EQ(asked[1]["text"].asString(), "go https://www.example.com/");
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

}  // namespace
}  // namespace farview::test
