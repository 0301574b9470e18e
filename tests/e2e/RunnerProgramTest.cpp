// The session runner as a program: what it prints and how it exits.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/e2e/ReferenceService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

struct ProgramRun {
  int exitStatus = -1;
  std::vector<Json::Value> events;
  std::string output;
};

// Runs farview-session against the service with its state in `state`, to its end.
ProgramRun runProgram(const ReferenceService& service, const ScratchDir& state, const std::string& seconds) {
  setenv("XDG_DATA_HOME", state.path().c_str(), 1);
  ChildProcess program({FARVIEW_SESSION_RUNNER, "--service", service.url(), "--ca", testCertificates().caCert,
                        "--email", "viewer@example.com", "--password", "a password", "--seconds", seconds,
                        "--snapshot", state.file("screen.png")});
  ProgramRun run;
  EXPECT_TRUE(program.waitUntilOutputEnds(std::chrono::seconds(60)));
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = program.output();
  run.events = parseEvents(run.output);
  return run;
}

TEST(SessionRunnerProgram, CleanSessionExitsZeroWithEventLinesOnlyAndTheState) {
  ReferenceService service;
  ScratchDir state;
  const ProgramRun run = runProgram(service, state, "1");

  EXPECT_EQ(run.exitStatus, 0) << run.output;
  ASSERT_FALSE(run.events.empty());
  const Json::Value& summary = run.events.back();
  EXPECT_EQ(summary["event"].asString(), "summary");
  EXPECT_TRUE(summary["failure"].isNull());
  EXPECT_TRUE(summary["logged_in"].asBool());
  for (const char* count : {"frames_decoded", "frames_displayed", "audio_packets", "server_messages"}) {
    EXPECT_GT(summary[count].asUInt64(), 0u) << count;
  }
  EXPECT_TRUE(summary.isMember("keepalives_answered"));
  EXPECT_TRUE(std::filesystem::exists(state.file("screen.png")));
  // The device UID is kept in the private folder of the environment's data home.
  EXPECT_TRUE(std::filesystem::exists(state.path() / "farview" / "Keychain" / "keychain.plist"));
}

TEST(SessionRunnerProgram, WrongHostCertificateOnTheSessionServerFailsWithCodeThree) {
  ServiceOptions options;
  options.wrongHostSession = true;
  ReferenceService service(options);
  ScratchDir state;
  const ProgramRun run = runProgram(service, state, "5");

  EXPECT_EQ(run.exitStatus, 1) << run.output;
  std::vector<std::string> names = eventNames(run.events);
  EXPECT_EQ(names, (std::vector<std::string>{"registered", "failure", "summary"})) << run.output;
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(run.events[1]["code"].asInt(), 3);
  EXPECT_EQ(run.events[2]["failure"].asInt(), 3);
  EXPECT_FALSE(service.peer().waitForEvent("tls")["ok"].asBool());
}

}  // namespace
}  // namespace farview::test
