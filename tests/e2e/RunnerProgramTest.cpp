// The session runner as a program: what it prints and how it exits.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "device/ui/Bundle.h"
#include "tests/e2e/ReferenceService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/PlainHttpServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TextChecks.h"
#include "tests/support/WavReader.h"

namespace farview::test {
namespace {

constexpr const char* PASSWORD = "a password";

struct ProgramRun {
  int exitStatus = -1;
  std::vector<Json::Value> events;
  std::string output;
  std::string errors;
};

// The lines of standard error that are not plain notes.
std::vector<std::string> problemLines(const std::string& errors) {
  std::vector<std::string> result;
  for (const std::string& line : linesOf(errors)) {
    if (!line.starts_with("farview-session: note: ")) result.push_back(line);
  }
  return result;
}

// Waits for a started program's end and collects what it printed, its output as plain text.
ProgramRun finishPlain(ChildProcess& program) {
  ProgramRun run;
  EXPECT_TRUE(program.waitUntilOutputEnds(std::chrono::seconds(90)));
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = program.output();
  run.errors = program.errorOutput();
  return run;
}

// The same, its output read as the event lines it must be.
ProgramRun finish(ChildProcess& program) {
  ProgramRun run = finishPlain(program);
  run.events = jsonLines(run.output);
  return run;
}

std::vector<std::string> programArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{FARVIEW_SESSION_RUNNER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// Runs farview-session with the arguments, its state in `state`, to its end.
ProgramRun runWith(const ScratchDir& state, const std::vector<std::string>& arguments) {
  setenv("XDG_DATA_HOME", state.path().c_str(), 1);
  ChildProcess program(programArguments(arguments));
  return finish(program);
}

// Runs farview-session against the service with its state in `state`, to its end.
ProgramRun runProgram(const ReferenceService& service, const ScratchDir& state, const std::string& seconds) {
  return runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                         "viewer@example.com", "--password", PASSWORD, "--seconds", seconds, "--snapshot",
                         state.file("screen.png")});
}

bool holdsEvent(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// The pictures the client reported displayed ('f'), once the service has read the whole session.
uint64_t displayReports(ReferenceService& service) {
  EXPECT_FALSE(service.peer().waitForEvent("done").isNull());
  uint64_t reported = 0;
  for (const Json::Value& message : service.peer().events("message")) reported += message["type"] == "f";
  return reported;
}

// Each way of drawing, asked for explicitly (--gles2 on: OpenGL ES 2 on the headless context; off: the
// canvas): a clean session whose last picture shown is a picture of the stream.
class SessionRunnerPaths : public testing::TestWithParam<const char*> {};

TEST_P(SessionRunnerPaths, CleanSessionExitsZeroWithEventLinesOnlyAndTheState) {
  ReferenceService service;
  ScratchDir state;
  const ProgramRun run =
      runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--email", "viewer@example.com",
                      "--password", PASSWORD, "--seconds", "1", "--snapshot", state.file("screen.png"), "--gles2",
                      GetParam()});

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
  EXPECT_TRUE(holdsEvent(run.errors, std::string("(gles2 ") + GetParam() + ")")) << run.errors;
  // A picture counts once however many passes drew it; the server heard each pass that drew one (the
  // OpenGL ES 2 path draws each picture once).
  const uint64_t shown = summary["frames_displayed"].asUInt64();
  EXPECT_LE(shown, summary["frames_decoded"].asUInt64());
  const uint64_t reported = displayReports(service);
  if (std::string(GetParam()) == "on") {
    EXPECT_EQ(reported, shown);
  } else {
    EXPECT_GE(reported, shown);
  }
  EXPECT_LT(differenceFromClosestPicture(state.file("screen.png"), service.videoFile(), 320, 240), 6.0);
  // The device UID is kept in the private folder of the environment's data home.
  EXPECT_TRUE(std::filesystem::exists(state.path() / "farview" / "Keychain" / "keychain.plist"));
}

// A stream slow enough to be shown picture by picture (two a second, for two seconds, in a session of
// four): every picture decoded is shown, and counted shown once, on either path.
TEST_P(SessionRunnerPaths, EachPictureOfAStreamShownWholeCountsOnce) {
  ServiceOptions options;
  options.scenario["sessions"][0]["stream"]["fps"] = 2;
  options.scenario["sessions"][0]["stream"]["seconds"] = 2;
  ReferenceService service(options);
  ScratchDir state;
  const ProgramRun run =
      runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--email", "viewer@example.com",
                      "--password", PASSWORD, "--seconds", "4", "--gles2", GetParam()});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  ASSERT_FALSE(run.events.empty());
  const Json::Value& summary = run.events.back();
  EXPECT_GE(summary["frames_decoded"].asUInt64(), 3u) << summary;
  EXPECT_EQ(summary["frames_displayed"].asUInt64(), summary["frames_decoded"].asUInt64()) << summary;
  EXPECT_GE(displayReports(service), summary["frames_displayed"].asUInt64());
}

INSTANTIATE_TEST_SUITE_P(Gles2, SessionRunnerPaths, testing::Values("on", "off"));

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

TEST(SessionRunnerProgram, RegisteredSaysWhetherTheUidWasStored) {
  ReferenceService service;
  ScratchDir state;
  const ProgramRun first = runProgram(service, state, "0");
  const ProgramRun second = runProgram(service, state, "0");
  ASSERT_FALSE(first.events.empty());
  ASSERT_FALSE(second.events.empty());
  EXPECT_EQ(first.events[0]["event"].asString(), "registered");
  EXPECT_FALSE(first.events[0]["stored"].asBool());
  EXPECT_EQ(second.events[0]["event"].asString(), "registered");
  EXPECT_TRUE(second.events[0]["stored"].asBool());
}

// The device's stores damaged (random bytes in the keychain's file, a FIFO in the user defaults'
// place): the runner neither hangs nor refuses to keep the UID; each store is moved aside and said once,
// in the runner's own lines, and the next run finds the UID stored.
TEST(SessionRunnerProgram, DamagedStoresAreMovedAsideAndTheUidIsKeptAgain) {
  ReferenceService service;
  ScratchDir state;
  const std::filesystem::path root = state.path() / "farview";
  std::filesystem::create_directories(root / "Keychain");
  std::filesystem::create_directories(root / "Preferences");
  std::ofstream(root / "Keychain" / "keychain.plist", std::ios::binary) << std::string("\xb7\x00 not a plist \xff", 16);
  ASSERT_EQ(::mkfifo((root / "Preferences" / "com.farview.browser.plist").c_str(), 0600), 0);
  const ProgramRun first = runProgram(service, state, "0");
  const ProgramRun second = runProgram(service, state, "0");
  ASSERT_FALSE(first.events.empty()) << first.errors;
  ASSERT_FALSE(second.events.empty()) << second.errors;
  EXPECT_FALSE(first.events[0]["stored"].asBool());
  EXPECT_TRUE(second.events[0]["stored"].asBool());
  const std::vector<std::string> problems = problemLines(first.errors);
  const auto said = [&](const std::string& start) {
    return std::count_if(problems.begin(), problems.end(), [&](const std::string& line) { return line.starts_with(start); });
  };
  EXPECT_EQ(said("farview-session: keychain: the keychain file is damaged ("), 1) << first.errors;
  EXPECT_EQ(said("farview-session: user defaults: the file is damaged ("), 1) << first.errors;
  EXPECT_EQ(second.errors.find("damaged"), std::string::npos) << second.errors;
}

// A failure, wherever it happens: the exit status, one line on standard error naming the stage, the
// same words as the failure's reason, and nothing secret anywhere.
TEST(SessionRunnerProgram, FailuresNameTheirStageOnOneLineAndGiveNothingSecretAway) {
  ReferenceService service;
  ServiceOptions failing;
  failing.runFailed = "no session \x1b[31mfor you\x1b[0m today";
  ReferenceService refusing(failing);
  ServiceOptions wrongHost;
  wrongHost.wrongHostSession = true;
  ReferenceService wrongHostService(wrongHost);
  const int closedPort = closedLoopbackPort();
  PlainHttpServer plainHttp;
  ASSERT_NE(plainHttp.port(), 0);
  const std::string plainHttpPort = std::to_string(plainHttp.port());
  ScratchDir files;
  {
    std::ofstream notACertificate(files.file("not-a-certificate.pem"));
    notACertificate << "hello\n";
  }

  struct Case {
    std::string name;
    std::string service;
    std::vector<std::string> extra;  // after the service and before the common options
    std::string productSecret;       // empty: the service's
    int exitStatus;
    std::string stage;               // the start of the reason
    std::string engineLine;          // the start of a diagnostic line the engine's TLS layer prints itself
  };
  const std::string ca = testCertificates().caCert;
  const std::vector<Case> cases{
      {"closed port", "https://127.0.0.1:" + std::to_string(closedPort), {"--ca", ca}, "", 1,
       "registration: cannot connect", ""},
      {"plain http server", "https://127.0.0.1:" + plainHttpPort, {"--ca", ca}, "", 1,
       "registration: the server does not speak TLS", ""},
      {"no CA for the service", service.url(), {}, "", 1,
       "registration: the service's certificate is not trusted for this host", ""},
      {"wrong product secret", service.url(), {"--ca", ca}, "not the secret", 1,
       "registration: the broker answered HTTP status 403", ""},
      {"broker answers failed", refusing.url(), {"--ca", ca}, "", 1,
       "session request: the broker answered \"failed\": no session [31mfor you [0m today", ""},
      {"session server certificate for another host", wrongHostService.url(), {"--ca", ca}, "", 1,
       "TLS: the session server's certificate is not valid for this host", "SSL_connect() certificate refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir state;
    setenv("FARVIEW_PRODUCT_SECRET", c.productSecret.empty() ? ReferenceService::PRODUCT_SECRET : c.productSecret.c_str(),
           1);
    std::vector<std::string> arguments{"--service", c.service};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    arguments.insert(arguments.end(), {"--email", "viewer@example.com", "--password", PASSWORD, "--seconds", "2"});
    const ProgramRun run = runWith(state, arguments);
    setenv("FARVIEW_PRODUCT_SECRET", ReferenceService::PRODUCT_SECRET, 1);

    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output << run.errors;
    ASSERT_FALSE(run.events.empty());
    const Json::Value& summary = run.events.back();
    const std::string reason = summary["reason"].asString();
    EXPECT_TRUE(reason.starts_with(c.stage)) << reason;
    EXPECT_FALSE(summary["failure"].isNull());
    EXPECT_FALSE(summary["interrupted"].asBool());
    std::vector<std::string> problems = problemLines(run.errors);
    if (!c.engineLine.empty()) {
      std::erase_if(problems, [&](const std::string& line) { return line.starts_with(c.engineLine); });
    }
    EXPECT_EQ(problems, std::vector<std::string>{"farview-session: " + reason}) << run.errors;
    for (const std::string& secret : {std::string(PASSWORD), std::string("viewer@example.com:"), std::string("signature="),
                                      std::string(ReferenceService::PRODUCT_SECRET), std::string("\x1b")}) {
      EXPECT_EQ(run.output.find(secret), std::string::npos) << secret;
      EXPECT_EQ(run.errors.find(secret), std::string::npos) << secret;
    }
  }
}

// A broker that sends its answer's bytes one by one, each well inside the idle time-out, holds an
// exchange only up to the bound on the whole exchange (shortened here: 30 s by default); a session
// whose stream never gives a picture ends at the first-picture bound (shortened too: 20 s by default),
// long before its time is up. Each ends the run with its stage's reason.
TEST(SessionRunnerProgram, ADrippingBrokerAndAStreamThatNeverStartsEndTheRunWithTheirStage) {
  Json::Value dripping(Json::objectValue);
  dripping["drip"] = 0.2;  // a byte every 0.2 s: the registration's answer takes about 10 s in all
  Json::Value registrationDrips;
  registrationDrips["register"].append(dripping);
  Json::Value sessionReplyDrips;
  sessionReplyDrips["run"].append(dripping);
  sessionReplyDrips["run"][0]["session"] = true;
  Json::Value noPictures;
  noPictures["sessions"][0]["stream"]["video"] = Json::Value();  // sound, messages and keep-alives only

  struct Case {
    std::string name;
    Json::Value scenario;
    int code;
    std::string reason;  // its start
    std::string dripped;  // the path whose answer dripped; empty: none
  };
  const std::vector<Case> cases{
      {"registration", registrationDrips, 0,
       "registration: the answer did not complete in time (timed out: the whole exchange took longer than 2 s)",
       "/register"},
      {"session request", sessionReplyDrips, 0,
       "session request: the answer did not complete in time (timed out: the whole exchange took longer than 2 s)",
       "/run"},
      {"no pictures", noPictures, 5, "stream: no picture within 1 s of the login; the stream never started", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceOptions options;
    options.scenario = c.scenario;
    ReferenceService service(options);
    ScratchDir state;
    const ProgramRun run =
        runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--seconds", "60", "--snapshot",
                        state.file("screen.png"), "--exchange-limit", "2", "--first-picture-limit", "1"});
    EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
    ASSERT_FALSE(run.events.empty());
    const Json::Value& summary = run.events.back();
    EXPECT_EQ(summary["failure"].asInt(), c.code) << run.output;
    const std::string reason = summary["reason"].asString();
    EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    EXPECT_EQ(problemLines(run.errors), std::vector<std::string>{"farview-session: " + reason}) << run.errors;
    if (!c.dripped.empty()) {
      // The client hung up on the broker long before its answer was out.
      const Json::Value end = service.peer().waitForEvent("drip_end");
      EXPECT_EQ(end["path"].asString(), c.dripped);
      EXPECT_LT(end["sent"].asInt(), end["length"].asInt() / 2) << end;
    }
  }
}

// Bad arguments: status 2, one line that names the problem, and nothing sent anywhere.
TEST(SessionRunnerProgram, BadArgumentsEndWithStatusTwoBeforeAnythingIsSent) {
  ReferenceService service;
  ScratchDir files;
  {
    std::ofstream notACertificate(files.file("not-a-certificate.pem"));
    notACertificate << "hello\n";
  }
  std::filesystem::create_directory(files.path() / "empty");
  const std::string ca = testCertificates().caCert;
  // Files that are no regular files, read without waiting: a FIFO with no writer, a device, a folder;
  // and shaders of which one is a FIFO.
  const std::string fifo = files.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(files.path() / "shaders");
  for (const char* name : {"vertex.glsl", "fragment.glsl"}) std::ofstream(files.path() / "shaders" / name) << "void main() {}\n";
  ASSERT_EQ(::mkfifo((files.path() / "shaders" / "loupe_fragment.glsl").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string named;  // a part of the one line
  };
  const std::vector<Case> cases{
      {{"--service", "not-a-url"}, "--service"},
      {{"--service", "http://127.0.0.1:1"}, "--service"},
      {{"--service", "https://viewer:secret@localhost:1"}, "--service"},
      {{"--service", service.url(), "--ca", files.file("missing.pem")}, "--ca"},
      {{"--service", service.url(), "--ca", files.file("not-a-certificate.pem")}, "--ca"},
      {{"--service", service.url(), "--ca", ca, "--video", "XYZ"}, "--video"},
      {{"--service", service.url(), "--ca", ca, "--audio", "MP3!"}, "--audio"},
      {{"--service", service.url(), "--ca", ca, "--wav", files.file("missing/sound.wav")}, "--wav"},
      {{"--service", service.url(), "--ca", ca, "--snapshot", files.file("missing/screen.png")}, "--snapshot"},
      {{"--service", service.url(), "--ca", ca, "--resources", files.file("empty")}, "--resources"},
      {{"--service", service.url(), "--ca", ca, "--password-file", files.file("missing.txt")}, "--password-file"},
      {{"--service", service.url(), "--ca", fifo}, "--ca " + fifo + ": it is not a regular file"},
      {{"--service", service.url(), "--ca", "/dev/zero"}, "--ca /dev/zero: it is not a regular file"},
      {{"--service", service.url(), "--ca", files.file("empty")}, "it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--password-file", fifo}, fifo + ": it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--password-file", "/dev/zero"}, "it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--resources", files.file("shaders")},
       "no loupe_fragment.glsl there (the view's shaders): it is not a regular file"},
      // The output files likewise: a FIFO with no reader would hold the check for ever.
      {{"--service", service.url(), "--ca", ca, "--snapshot", fifo}, "--snapshot " + fifo + ": it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--wav", "/dev/null"}, "--wav /dev/null: it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--wav", files.file("empty")},
       "--wav " + files.file("empty") + ": it is not a regular file"},
      {{"--service", service.url(), "--ca", ca, "--seconds", "abc"}, "--seconds"},
      {{"--service", service.url(), "--ca", ca, "--silence-limit", "60"}, "--silence-limit"},
      {{"--service", service.url(), "--ca", ca, "--colour", "blue"}, "--colour"},
      {{"--ca", ca}, "--service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.named);
    ScratchDir state;
    const ProgramRun run = runWith(state, c.arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> errorLines = linesOf(run.errors);
    ASSERT_EQ(errorLines.size(), 1u) << run.errors;
    EXPECT_TRUE(errorLines[0].starts_with("farview-session: ")) << errorLines[0];
    EXPECT_NE(errorLines[0].find(c.named), std::string::npos) << errorLines[0];
    EXPECT_EQ(errorLines[0].find("secret"), std::string::npos) << errorLines[0];
  }
  EXPECT_TRUE(service.peer().events("request").empty());
  EXPECT_TRUE(service.peer().events("accepted").empty());
}

// Asked for its help or its version the runner answers on standard output with status 0 and does
// nothing else, whatever else the command line holds: no service, no product key, no bundle needed.
TEST(SessionRunnerProgram, HelpAndVersionAnswerAloneWithStatusZero) {
  const std::string version =
      device::Bundle(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources").version();
  ASSERT_NE(version, "");
  ScratchDir elsewhere;
  const ScopedEnv noKey("FARVIEW_PRODUCT_KEY", std::nullopt);
  const ScopedEnv noSecret("FARVIEW_PRODUCT_SECRET", std::nullopt);
  const ScopedEnv noBundle("FARVIEW_BUNDLE", elsewhere.file("missing"));
  struct Case {
    std::vector<std::string> arguments;
    std::string start;  // what standard output starts with
    std::vector<std::string> parts;  // and holds
  };
  const std::vector<Case> cases{
      {{"--help"}, "usage: farview-session --service URL", {"--service URL", "--gles2", "--help", "--version"}},
      {{"-h"}, "usage: farview-session --service URL", {"--version"}},
      {{"--version"}, "farview-session " + version + "\n", {}},
      {{"--service", "https://localhost:9", "--version", "--colour"}, "farview-session " + version + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ScratchDir state;
    const ScopedEnv data("XDG_DATA_HOME", state.path().string());
    ChildProcess program(programArguments(c.arguments));
    const ProgramRun run = finishPlain(program);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(run.output.starts_with(c.start)) << run.output;
    if (c.start.ends_with("\n")) {
      EXPECT_EQ(run.output, c.start);  // one line, all of it
    }
    for (const std::string& part : c.parts) EXPECT_NE(run.output.find(part), std::string::npos) << part;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(std::filesystem::is_empty(state.path()));
  }
}

// The password from the environment or a file, never the command line: it reaches the broker.
TEST(SessionRunnerProgram, PasswordComesFromTheEnvironmentOrAFile) {
  ReferenceService service;
  ScratchDir state;
  {
    std::ofstream file(state.file("password.txt"));
    file << "from the file\nsecond line\n";
  }
  const std::vector<std::string> common{"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                                        "viewer@example.com", "--seconds", "0"};
  setenv("FARVIEW_PASSWORD", "from the environment", 1);
  ProgramRun run = runWith(state, common);
  unsetenv("FARVIEW_PASSWORD");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  std::vector<std::string> withFile = common;
  withFile.insert(withFile.end(), {"--password-file", state.file("password.txt")});
  run = runWith(state, withFile);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;

  std::vector<std::string> passwords;
  for (const Json::Value& request : service.peer().events("request")) {
    if (request["path"].asString() != "/run") continue;
    for (const Json::Value& pair : request["params"]) {
      if (pair[0].asString() == "password") passwords.push_back(pair[1].asString());
    }
  }
  EXPECT_EQ(passwords, (std::vector<std::string>{"from%20the%20environment", "from%20the%20file"}));
}

// A server that stops sending (its process stopped) while its socket stays open: the session ends
// with a failure that names the silence. The limit is shortened here; the engine's own is 10 s.
TEST(SessionRunnerProgram, SilentServerEndsTheSessionWithAFailure) {
  ReferenceService service;
  ScratchDir state;
  setenv("XDG_DATA_HOME", state.path().c_str(), 1);
  ChildProcess program(programArguments({"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                                         "viewer@example.com", "--seconds", "120", "--silence-limit", "1"}));
  // The last of the service's server messages: pictures have been shown by then.
  ASSERT_TRUE(program.waitForOutput([](const std::string& out) { return holdsEvent(out, "\"kind\":\"p\""); },
                                    std::chrono::seconds(60)))
      << program.output() << program.errorOutput();
  ASSERT_EQ(::kill(service.peer().pid(), SIGSTOP), 0);
  const bool failed = program.waitForOutput([](const std::string& out) { return holdsEvent(out, "\"failure\""); },
                                            std::chrono::seconds(60));
  ::kill(service.peer().pid(), SIGCONT);
  ASSERT_TRUE(failed) << program.output();
  const ProgramRun run = finish(program);

  EXPECT_EQ(run.exitStatus, 1);
  ASSERT_FALSE(run.events.empty());
  const Json::Value& summary = run.events.back();
  EXPECT_EQ(summary["failure"].asInt(), 5);
  EXPECT_EQ(summary["reason"].asString(),
            "stream: no message from the session server for 1 s; the session was stopped");
  EXPECT_TRUE(summary["logged_in"].asBool());
  EXPECT_EQ(problemLines(run.errors), std::vector<std::string>{"farview-session: " + summary["reason"].asString()});
}

// SIGINT and SIGTERM stop the session as the disconnect button does and keep what it gave.
TEST(SessionRunnerProgram, InterruptStopsTheSessionAndKeepsItsResults) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    ReferenceService service;
    ScratchDir state;
    setenv("XDG_DATA_HOME", state.path().c_str(), 1);
    ChildProcess program(programArguments({"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                                           "viewer@example.com", "--seconds", "120", "--snapshot",
                                           state.file("screen.png"), "--wav", state.file("sound.wav")}));
    ASSERT_TRUE(program.waitForOutput([](const std::string& out) { return holdsEvent(out, "\"kind\":\"p\""); },
                                      std::chrono::seconds(60)))
        << program.output() << program.errorOutput();
    ASSERT_EQ(::kill(program.pid(), signal), 0);
    const ProgramRun run = finish(program);

    EXPECT_EQ(run.exitStatus, 128 + signal);
    ASSERT_GE(run.events.size(), 2u);
    const Json::Value& summary = run.events.back();
    EXPECT_EQ(summary["event"].asString(), "summary");
    EXPECT_TRUE(summary["interrupted"].asBool());
    EXPECT_TRUE(summary["failure"].isNull()) << summary["reason"].asString();
    EXPECT_EQ(run.events[run.events.size() - 2]["event"].asString(), "stopped");
    // The server heard "stop", and the account's stop address was fetched.
    EXPECT_FALSE(service.peer().waitFor([](const Json::Value& e) {
                                   return e["event"].asString() == "message" && e["text"].asString() == "stop";
                                 }).isNull());
    EXPECT_FALSE(service.peer().waitForEvent("stop_address").isNull());
    EXPECT_TRUE(std::filesystem::exists(state.file("screen.png")));
    // The WAV file's header matches its data.
    std::ifstream in(state.file("sound.wav"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u);
    const auto dataBytes = static_cast<uint32_t>(static_cast<unsigned char>(bytes[40])) |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[41])) << 8 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[42])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[43])) << 24;
    EXPECT_EQ(dataBytes, bytes.size() - 44);
    const std::optional<WavData> wav = readWav(state.file("sound.wav"));
    ASSERT_TRUE(wav.has_value());
    EXPECT_FALSE(wav->samples.empty());
    EXPECT_EQ(wav->samples.size() * 2, dataBytes);
  }
}

// A stop address the service does not take (its account refused with a challenge, or an error status)
// is said in a note that names the status; a stop that worked says nothing.
TEST(SessionRunnerProgram, AStopAddressTheServiceRefusesIsNamedWithItsStatus) {
  struct Case {
    const char* name;
    ServiceOptions service;
    std::string note;  // empty: none
  };
  ServiceOptions otherAccount;
  otherAccount.scenario["stop_account"]["user"] = "someone-else@example.com";
  otherAccount.scenario["stop_account"]["password"] = PASSWORD;
  ServiceOptions serverError;
  serverError.scenario["stop_status"] = 500;
  const std::string start = "farview-session: note: the stop address could not be fetched: ";
  const Case cases[] = {
      {"a challenge", otherAccount,
       start + "the server answered HTTP status 401 asking for a user name and password (those sent, if any, were "
               "refused)"},
      {"an error status", serverError, start + "the server answered HTTP status 500"},
      {"taken", ServiceOptions(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceService service(c.service);
    ScratchDir state;
    const ProgramRun run = runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                                           "viewer@example.com", "--password", PASSWORD, "--seconds", "0"});
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    ASSERT_FALSE(service.peer().waitForEvent("stop_address").isNull());
    const std::vector<std::string> said = linesOf(run.errors);
    const auto notes = std::count_if(said.begin(), said.end(), [&](const std::string& line) {
      return line.find("the stop address") != std::string::npos;
    });
    if (c.note.empty()) {
      EXPECT_EQ(notes, 0) << run.errors;
    } else {
      EXPECT_EQ(notes, 1) << run.errors;
      EXPECT_NE(std::find(said.begin(), said.end(), c.note), said.end()) << run.errors;
    }
  }
}

// A good run says nothing on standard error but plain notes, each of them listed here.
TEST(SessionRunnerProgram, GoodRunPrintsOnlyListedNotes) {
  ReferenceService service;
  ScratchDir state;
  setenv("FARVIEW_PASSWORD", PASSWORD, 1);
  const ProgramRun run = runWith(state, {"--service", service.url(), "--ca", testCertificates().caCert, "--email",
                                         "viewer@example.com", "--seconds", "10", "--snapshot", state.file("screen.png"),
                                         "--wav", state.file("sound.wav")});
  unsetenv("FARVIEW_PASSWORD");
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const std::vector<std::regex> notes{
      std::regex("farview-session: note: Broker returned in [0-9]+\\.[0-9]+s"),
      // How the device draws, once at the start.
      std::regex("farview-session: note: drawing with (OpenGL ES 2|the canvas)[^\n]* \\(gles2 (auto|on|off)\\)"),
      std::regex("farview-session: note: this system gives the session's main thread no real-time priority "
                 "\\(\"Round-robin priority -?[0-9]+ refused; the calling thread keeps its scheduling\"\\); the "
                 "session runs as usual"),
      std::regex("farview-session: note: Video decoder behind the stream: dropped [0-9]+ pictures \\(a slow or busy "
                 "machine; later pictures catch up\\)"),
      // The engine's own line, where the system refuses real-time priorities to this user.
      std::regex("Real-time thread priority refused \\([^)]*\\); threads keep their default scheduling"),
  };
  for (const std::string& line : linesOf(run.errors)) {
    bool listed = false;
    for (const std::regex& note : notes) listed = listed || std::regex_match(line, note);
    EXPECT_TRUE(listed) << "not a listed note: " << line;
  }
}

}  // namespace
}  // namespace farview::test
