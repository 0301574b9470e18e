// Whole sessions of the session runner against the reference service: the device registers, the
// broker hands out a session, the session client logs in, shakes hands and switches to TLS, receives
// real video and sound, answers keep-alives, draws on the OpenGL ES 2 context and reports what it
// showed; and the ways a session ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/ReferenceService.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {
namespace {

using Events = std::vector<Json::Value>;

Events eventsNamed(const Events& events, const std::string& name) {
  Events out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [&](const Json::Value& event) { return event["event"].asString() == name; });
  return out;
}

size_t countOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

TEST(EndToEnd, WholeSessionOverTls) {
  ReferenceService service;
  ScratchDir scratch;
  runner::RunnerOptions options = sessionOptions(service, 3.0);
  options.snapshot = scratch.file("screen.png");
  std::string lines;
  const runner::RunnerSummary summary = runSession(options, lines);
  const Events events = jsonLines(lines);
  const std::vector<std::string> names = eventNames(events);

  // The runner's account of the session.
  ASSERT_GE(names.size(), 4u) << lines;
  EXPECT_EQ(names[0], "registered");
  EXPECT_EQ(names[1], "logged_in");
  EXPECT_EQ(events[1]["config"]["url"].asString(), "https://www.example.com/");
  EXPECT_TRUE(events[1]["config"]["ad_networks"].isObject());
  std::string kinds;
  for (const Json::Value& message : eventsNamed(events, "server_message")) kinds += message["kind"].asString();
  EXPECT_EQ(kinds, "nvrp");
  EXPECT_EQ(countOf(names, "failure"), 0u) << lines;
  EXPECT_EQ(countOf(names, "stopped"), 1u);
  EXPECT_EQ(names[names.size() - 2], "stopped");
  EXPECT_EQ(names.back(), "summary");
  EXPECT_TRUE(events.back()["failure"].isNull());

  EXPECT_TRUE(summary.clean());
  // Counts of a session of three seconds; how many pictures are drawn depends on the machine's speed.
  EXPECT_GE(summary.framesDecoded, 10u);
  EXPECT_GE(summary.framesDisplayed, 1u);
  EXPECT_LE(summary.framesDisplayed, summary.framesDecoded);
  EXPECT_GE(summary.audioPackets, 1u);
  EXPECT_GE(summary.keepalivesAnswered, 1u);
  EXPECT_EQ(summary.serverMessages, 4u);
  EXPECT_EQ(events.back()["frames_displayed"].asUInt64(), summary.framesDisplayed);

  // The server's account: TLS, then the session start, the input and the answers it received.
  PeerProcess& peer = service.peer();
  const Json::Value handshake = peer.waitForEvent("handshake");
  EXPECT_EQ(handshake["flags"].asInt() & 1, 1);
  EXPECT_TRUE(handshake["problems"].empty()) << handshake;
  EXPECT_TRUE(peer.waitForEvent("tls")["ok"].asBool());
  ASSERT_FALSE(peer.waitFor([](const Json::Value& e) {
                      return e["event"] == "message" && e["type"] == "c" && e["text"] == "stop";
                    }).isNull());
  // The receive thread may still answer a keep-alive after the "stop": the server's account is
  // complete only once it has read to the end of the stream, which the runner closed before its
  // summary.
  ASSERT_FALSE(peer.waitForEvent("done").isNull());
  std::vector<Json::Value> messages = peer.events("message");
  ASSERT_GE(messages.size(), 4u);
  // The viewport and the clipboard go out before the receive thread starts, so before any answer.
  EXPECT_EQ(messages[0]["type"].asString(), "v");
  EXPECT_EQ(messages[1]["type"].asString(), "c");
  EXPECT_EQ(messages[1]["text"].asString().rfind("set_clipboard ", 0), 0u) << messages[1];
  // "stop" is the last command; only keep-alive answers of the receive thread may follow it.
  const auto stop = std::find_if(messages.begin(), messages.end(),
                                 [](const Json::Value& m) { return m["type"] == "c" && m["text"] == "stop"; });
  ASSERT_NE(stop, messages.end());
  for (auto after = std::next(stop); after != messages.end(); ++after) EXPECT_EQ((*after)["type"], "p") << *after;
  size_t answers = 0, displayed = 0;
  bool went = false;
  for (const Json::Value& message : messages) {
    answers += message["type"] == "p";
    displayed += message["type"] == "f";
    went = went || (message["type"] == "c" && message["text"] == "go https://www.example.com/");
  }
  EXPECT_TRUE(went);
  EXPECT_EQ(answers, summary.keepalivesAnswered);
  EXPECT_EQ(displayed, summary.framesDisplayed);
  // At its end the runner fetched the stop address, with the account as user information.
  EXPECT_TRUE(peer.waitForEvent("stop_address")["authorization"].asBool());

  // The last picture shown is a picture of the stream: the closest source frame is close.
  EXPECT_LT(differenceFromClosestPicture(options.snapshot, service.videoFile(), static_cast<int>(options.viewWidth),
                                         static_cast<int>(options.viewHeight)),
            6.0);
}

// Also under ThreadSanitizer: the failure crosses from the receive thread to the main loop while the
// detach waits for the stop. The server drops the connection once the client has told it of a picture
// shown, however slowly the client runs.
TEST(EndToEndThreads, ServerDroppingTheConnectionFailsWithCodeFourThenStopsOnce) {
  ServiceOptions serviceOptions;
  serviceOptions.dropAfterShown = 1;
  ReferenceService service(serviceOptions);
  std::string lines;
  const runner::RunnerSummary summary = runSession(sessionOptions(service, 30.0), lines);
  const Events events = jsonLines(lines);
  const std::vector<std::string> names = eventNames(events);

  ASSERT_EQ(countOf(names, "failure"), 1u) << lines;
  EXPECT_EQ(eventsNamed(events, "failure")[0]["code"].asInt(), 4);
  EXPECT_EQ(countOf(names, "stopped"), 1u) << lines;
  // The stop follows the failure.
  EXPECT_LT(std::find(names.begin(), names.end(), "failure"), std::find(names.begin(), names.end(), "stopped"));
  EXPECT_EQ(summary.failure, 4);
  EXPECT_FALSE(summary.clean());
  EXPECT_EQ(events.back()["failure"].asInt(), 4);
  EXPECT_GE(summary.framesDecoded, 1u);
}

TEST(EndToEnd, BrokerAnsweringRetryFirstLogsInOnTheRetry) {
  ServiceOptions serviceOptions;
  serviceOptions.retryFirst = 1;
  ReferenceService service(serviceOptions);
  std::string lines;
  const runner::RunnerSummary summary = runSession(sessionOptions(service, 0.5), lines);

  EXPECT_TRUE(summary.clean()) << lines;
  size_t runs = 0;
  for (const Json::Value& request : service.peer().events("request")) {
    runs += request["path"] == "/run";
    EXPECT_TRUE(request["signature_ok"].asBool()) << request;
  }
  EXPECT_EQ(runs, 2u);
}

// Threads, open descriptors and resident memory of this process.
struct Footprint {
  size_t threads = 0;
  size_t descriptors = 0;
  long residentKb = 0;
};

Footprint footprint() {
  Footprint now;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++now.threads;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++now.descriptors;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) now.residentKb = std::atol(line.c_str() + 6);
  }
  return now;
}

// The runner's view on the canvas path: the decoder thread refreshes it (each refresh asks the main
// thread for a pass, holding the view weakly) while the main thread draws it, stops the session at its
// third picture with more on their way, and lets the view go.
TEST(CountingViewThreads, RefreshesMeetTheSessionsStopAndTheViewsEnd) {
  if (sessionPlatform(device::Gles2Mode::Off).settings().gles2) {
    GTEST_SKIP() << "the process's platform draws with OpenGL ES 2 (made by another test); run on its own";
  }
  ReferenceService service;
  runner::RunnerOptions options = sessionOptions(service, 30);
  options.stopAfterFrames = 3;
  for (int session = 0; session < 3; ++session) {
    std::string lines;
    const runner::RunnerSummary summary = runSession(options, lines);
    ASSERT_TRUE(summary.clean()) << lines;
    EXPECT_GE(summary.framesDisplayed, 1u);
  }
}

TEST(EndToEnd, TwentySessionsInARowLeaveNoThreadsDescriptorsOrMemoryBehind) {
  ReferenceService service;
  // Each session ends at its first decoded picture; the time is only an upper bound for a slow machine.
  runner::RunnerOptions options = sessionOptions(service, 30);
  options.stopAfterFrames = 1;
  std::string lines;
  // The first sessions make what lives as long as the process (the HTTPS worker, the GL driver).
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(runSession(options, lines).clean()) << lines;
  const Footprint before = footprint();
  for (int i = 0; i < 17; ++i) {
    const runner::RunnerSummary summary = runSession(options, lines);
    ASSERT_TRUE(summary.clean()) << "session " << i + 4 << "\n" << lines;
    ASSERT_GE(summary.framesDecoded, 1u);
  }
  const Footprint after = footprint();
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.descriptors, before.descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine; it checks for leaks itself.
  EXPECT_LT(after.residentKb - before.residentKb, 8 * 1024) << before.residentKb << " kB, then " << after.residentKb;
#endif
}

}  // namespace
}  // namespace farview::test
