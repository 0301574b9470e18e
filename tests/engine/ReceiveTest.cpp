/*
 * Runs whole client sessions against a scripted peer server to check the receive side. It covers
 * how keep-alives, server messages, pictures and unknown types are read, and how a session ends on
 * close, reset, stop or a refused length. It also covers how server silence is judged and checks
 * that repeated sessions leave no thread or descriptor behind. SessionFixture starts the peer from
 * a JSON list of steps, connects the client and exposes its internals through record().
 * HookRecorder collects the hook calls that tests filter and wait on, and a goAhead step lets a
 * test watch a first receive pass before any data arrives.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/platform/SteadyClock.h"
#include "engine/session/Client.h"
#include "engine/session/ClientReceive.h"
#include "engine/session/ClientSend.h"
#include "engine/session/Packet.h"
#include "engine/session/client.h"
#include "engine/video/VideoDecoder.h"
#include "tests/support/Media.h"
#include "tests/support/ThreadProbe.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"
#include "tests/support/hooks/SessionFixture.h"

namespace {

using namespace farview::test;
using namespace std::chrono_literals;

// The hook calls of one client, in order.
std::vector<HookCall> callsOf(ClientHandle client) {
  // Calls from every client are recorded together, so filtering by handle keeps one session's
  // sequence in its own order.
  std::vector<HookCall> out;
  for (const HookCall& call : HookRecorder::instance().calls()) {
    if (call.client == client) out.push_back(call);
  }
  return out;
}

std::vector<HookCall::Kind> kindsOf(const std::vector<HookCall>& calls) {
  std::vector<HookCall::Kind> kinds;
  for (const HookCall& call : calls) kinds.push_back(call.kind);
  return kinds;
}

Json::Value steps(std::initializer_list<Json::Value> list) {
  Json::Value script(Json::arrayValue);
  for (const Json::Value& step : list) script.append(step);
  return script;
}

// A script step: the server goes on once the client sent a command, the test's go-ahead.
Json::Value goAhead() {
  Json::Value step;
  step["wait_for"]["type"] = "c";
  return step;
}

Bytes pattern(size_t size) {
  Bytes bytes(size);
  // i * 7 + 3 wraps modulo 256, so neighbouring bytes differ and a misplaced or dropped byte shows
  // up.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

using ReceiveSession = SessionFixture;

TEST_F(ReceiveSession, KeepAliveIsAnsweredWithItsTimestampAndEndsThePass) {
  const uint64_t timestamp = 0x0123456789ABCDEFull;
  // The server sends once the test has the first pass's stamp.
  startSession(steps({goAhead(), sendStep(keepAlive(timestamp))}));
  // Waiting for the first stamp ensures the client has begun a pass before the keep-alive exists,
  // so its arrival falls in a later pass.
  ASSERT_TRUE(waitUntil([&] { return record().refreshStamp != 0; }));
  const uint64_t firstPass = record().refreshStamp;
  sendCommand(record(), "go");  // the go-ahead

  const Json::Value answer = peer->waitForMessage("p");
  ASSERT_FALSE(answer.isNull());
  EXPECT_EQ(answer["timestamp"].asUInt64(), timestamp);
  // The answer is one leading byte followed by the timestamp's eight bytes, most significant
  // first.
  EXPECT_EQ(fromHex(answer["hex"].asString()), (Bytes{0x70, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
  // The keep-alive ended the pass: the next one renews the refresh stamp.
  EXPECT_TRUE(waitUntil([&] { return record().refreshStamp > firstPass; }));
  EXPECT_TRUE(client_is_running(client));
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 0u);
}

TEST_F(ReceiveSession, ServerMessagesArriveInOrderIntactAndWithinOnePass) {
  // The empty payload checks that a zero-length message still reaches the hook.
  const std::vector<Bytes> payloads = {bytesOf("first"), Bytes{}, pattern(300), bytesOf("last")};
  std::vector<Json::Value> messages;
  for (const Bytes& payload : payloads) messages.push_back(serverMessage("server_message", payload));
  // The server sends once the test has the first pass's stamp.
  startSession(steps({goAhead(), sendManyStep(messages)}));
  ASSERT_TRUE(waitUntil([&] { return record().refreshStamp != 0; }));
  const uint64_t firstPass = record().refreshStamp;
  sendCommand(record(), "go");  // the go-ahead

  // Waiting for the last payload is enough, since messages are delivered in order.
  ASSERT_TRUE(waitForServerMessage(payloads.back()));
  std::vector<Bytes> seen;
  for (const HookCall& call : HookRecorder::instance().calls(HookCall::ServerMessage)) seen.push_back(call.bytes);
  EXPECT_EQ(seen, payloads);
  // Server messages do not end the pass; the buffer grew to exactly the largest payload and stayed.
  EXPECT_EQ(record().refreshStamp, firstPass);
  EXPECT_EQ(record().packetBufferCapacity, 300);
}

TEST_F(ReceiveSession, GarbledVideoAndUnusedTypesAreReadWithoutEndingTheSession) {
  // Picture and codec_config payloads here are pattern bytes, not video, and types 5, 8, 200 and
  // 255 are raw typed messages.
  Json::Value picture = serverMessage("picture", pattern(90));
  picture["timestamp"] = Json::UInt64(77);
  Json::Value keyPicture = picture;
  keyPicture["key"] = true;
  const Bytes marker = bytesOf("marker");
  startSession(steps({sendManyStep({typedMessage(5, pattern(100)), keyPicture, serverMessage("codec_config", pattern(20)),
                                    picture, typedMessage(8, pattern(3)), typedMessage(200, pattern(70)),
                                    typedMessage(255, Bytes{}), serverMessage("server_message", marker)})}));
  ASSERT_TRUE(waitForServerMessage(marker));
  // The marker could only be parsed if every earlier message, of whatever type, was read to its
  // end.
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ServerMessage), 1u);
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 0u);
  EXPECT_TRUE(client_is_running(client));
  EXPECT_TRUE(record().connected);
}

TEST_F(ReceiveSession, PicturesReachTheDecoderWithTheirFields) {
  const auto clip = mediaFile("receive-64x48.h264", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 "
                                                     "-c:v libx264 -threads 1 -bf 0 -profile:v baseline -pix_fmt yuv420p");
  std::vector<Json::Value> messages;
  int slices = 0;
  for (const Bytes& nal : annexBNalUnits(readFile(clip))) {
    // The low five bits of an H.264 NAL header give its type: 1 and 5 are slices (5 an IDR slice,
    // sent as a key picture), and 7 and 8 are the sequence and picture parameter sets. Other units
    // are not sent.
    const int type = nal[0] & 0x1F;
    if (type != 1 && type != 5 && type != 7 && type != 8) continue;
    Json::Value picture = serverMessage("picture", withLengthPrefix(nal));
    picture["key"] = type == 5;
    picture["top_window"] = 3;
    picture["src_x"] = -20;
    picture["src_y"] = 40;
    picture["src_width"] = 1024;
    picture["src_height"] = 768;
    picture["dest_width"] = 512;
    picture["dest_height"] = 384;
    // slices counts only slices, so parameter sets take the timestamp of the slice that follows
    // them, and the third slice gets 0x1002, the timestamp expected on the last frame.
    picture["timestamp"] = Json::UInt64(0x1000 + slices);
    slices += type == 1 || type == 5;
    messages.push_back(picture);
  }
  ASSERT_EQ(slices, 3);
  startSession(steps({sendManyStep(messages)}));
  // Each decoded picture is published with a refresh of the view, from the decoder thread.
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::RefreshView, 3));
  // The display mutex is held from lockFrame to unlockFrame while the fields are read.
  std::lock_guard<std::mutex> display(record().displayMutex);
  ASSERT_TRUE(record().videoDecoder);
  const DisplayFrame* frame = record().videoDecoder->lockFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->number, 2);
  EXPECT_EQ(frame->width, 64);
  EXPECT_EQ(frame->height, 48);
  EXPECT_EQ(frame->host.topWindow, 3);
  EXPECT_EQ(frame->host.sourceX, -20);
  EXPECT_EQ(frame->host.sourceY, 40);
  EXPECT_EQ(frame->host.sourceWidth, 1024);
  EXPECT_EQ(frame->host.sourceHeight, 768);
  EXPECT_EQ(frame->host.destinationWidth, 512);
  EXPECT_EQ(frame->host.destinationHeight, 384);
  EXPECT_EQ(frame->serverTimestamp, 0x1002u);
  record().videoDecoder->unlockFrame();
}

TEST_F(ReceiveSession, ServerEndingTheStreamFailsOnceThenStopsOnce) {
  Json::Value reset;
  reset["reset"] = true;
  struct Case {
    const char* name;
    Json::Value script;
    const char* logLine;  // null: any "socket error is" line
  };
  // The message announced as 16 bytes carries only two before the close, so the read ends short. A
  // reset's error number depends on the system, so only the line's prefix is checked for it.
  const Case cases[] = {
      {"orderly close", steps({closeStep()}), "socket error is 0"},
      {"close inside a message", steps({sendStep(announcing(serverMessage("server_message", bytesOf("ab")), 16)), closeStep()}),
       "socket error is 0"},
      {"reset", steps({sendStep(keepAlive(1)), reset}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Log lines also go to standard output; capturing it checks that the hook's text is printed as
    // a full line.
    testing::internal::CaptureStdout();
    startSession(c.script);
    const bool stopped = HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stopped);

    const std::vector<HookCall> calls = callsOf(client);
    ASSERT_EQ(kindsOf(calls), (std::vector<HookCall::Kind>{HookCall::Log, HookCall::ConnectionFailed, HookCall::ClientStopped}));
    if (c.logLine != nullptr) {
      EXPECT_EQ(calls[0].text, c.logLine);
      EXPECT_NE(out.find(std::string(c.logLine) + "\n"), std::string::npos);
    } else {
      // rfind from position 0 can only match at the start, so this checks for the prefix.
      EXPECT_EQ(calls[0].text.rfind("socket error is ", 0), 0u) << calls[0].text;
    }
    EXPECT_FALSE(client_is_running(client));
    EXPECT_FALSE(record().connected);
    // A stop after the session has already stopped must not emit a second ClientStopped, as the
    // counts below check.
    client_stop(client);  // after the clean-up: nothing more
    client_destroy(client);
    client = nullptr;
    EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped), 1u);
    EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 1u);
  }
}

TEST_F(ReceiveSession, OverTlsKeepAlivesAreAnsweredAndAClosingServerFailsTheRead) {
  // Set before startSession so the fixture connects over TLS, which the next assertion confirms.
  tls = true;
  Json::Value wait;
  wait["wait_for"]["type"] = "p";
  // The wait step keeps the server from closing until the client's keep-alive answer has arrived.
  startSession(steps({sendStep(keepAlive(42)), wait, closeStep()}));
  ASSERT_TRUE(record().socket.isSslStarted());
  EXPECT_EQ(peer->waitForMessage("p")["timestamp"].asUInt64(), 42u);
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
  const std::vector<HookCall> calls = callsOf(client);
  ASSERT_EQ(kindsOf(calls), (std::vector<HookCall::Kind>{HookCall::Log, HookCall::ConnectionFailed, HookCall::ClientStopped}));
  // The TLS layer's read failure. The short read closed the socket, which stopped TLS, so no TLS line
  // follows.
  EXPECT_EQ(calls[0].text, "socket error is 1");
}

TEST_F(ReceiveSession, StopDuringABlockedReadFailsWithoutLogLinesThenStops) {
  startSession(steps({goAhead(), sendStep(keepAlive(5))}));
  ASSERT_TRUE(waitUntil([&] { return record().refreshStamp != 0; }));
  const uint64_t firstPass = record().refreshStamp;
  sendCommand(record(), "go");  // the go-ahead
  ASSERT_FALSE(peer->waitForMessage("p").isNull());
  // After the keep-alive's pass the thread starts the next one and blocks in its first read.
  ASSERT_TRUE(waitUntil([&] { return record().refreshStamp != firstPass; }));
  // Confirms the receive thread is inside a kernel receive call, so client_stop has to interrupt a
  // blocking read.
  ASSERT_TRUE(waitUntil([] { return anotherThreadIsBlockedIn(KernelWait::Receive); }));

  testing::internal::CaptureStdout();
  client_stop(client);
  const bool stopped = HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stopped);
  // A stop the client asked for yields no log hook call and no socket-error line on stdout.
  EXPECT_EQ(kindsOf(callsOf(client)), (std::vector<HookCall::Kind>{HookCall::ConnectionFailed, HookCall::ClientStopped}));
  EXPECT_EQ(out.find("socket error"), std::string::npos);
  EXPECT_FALSE(client_is_running(client));
  EXPECT_FALSE(record().connected);
}

TEST_F(ReceiveSession, OversizedLengthEndsTheSessionWithoutAllocating) {
  struct Case {
    Json::Value message;
    uint32_t length;
  };
  const Case cases[] = {
      {serverMessage("server_message", bytesOf("x")), Packet::MAX_PAYLOAD_LENGTH + 1},
      {serverMessage("audio_packet", bytesOf("x")), 0x80000000u},
      {serverMessage("picture", bytesOf("x")), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    startSession(steps({sendStep(announcing(c.message, c.length))}));
    ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
    std::vector<std::string> lines;
    for (const HookCall& call : HookRecorder::instance().calls(HookCall::Log)) lines.push_back(call.text);
    ASSERT_GE(lines.size(), 2u);
    // The refusal line comes right before the socket's own line, which reports error 0.
    EXPECT_EQ(lines[lines.size() - 2], "Server message of " + std::to_string(c.length) + " bytes refused");
    EXPECT_EQ(lines.back(), "socket error is 0");
    EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 1u);
    // The buffer keeps its starting capacity, so nothing was allocated for the refused length.
    EXPECT_EQ(record().packetBufferCapacity, Client::INITIAL_PACKET_BUFFER_CAPACITY);
    client_destroy(client);
    client = nullptr;
  }
}

TEST_F(ReceiveSession, LargePayloadBelowTheBoundIsDelivered) {
  // 200000 bytes are below the bound, and the buffer grows to exactly that size.
  const Bytes big = pattern(200000);
  startSession(steps({sendStep(serverMessage("server_message", big))}));
  ASSERT_TRUE(waitForServerMessage(big));
  EXPECT_EQ(record().packetBufferCapacity, 200000);
}

TEST_F(ReceiveSession, StopBeforeStartCleansUpOnTheCallersThread) {
  // ClientStopped is captured through onCall so the thread it fires on can be compared with the
  // test's thread.
  startSession(Json::Value(), false);
  std::thread::id stoppedOn;
  HookRecorder::instance().onCall = [&](const HookCall& call) {
    if (call.kind == HookCall::ClientStopped) stoppedOn = std::this_thread::get_id();
  };
  client_stop(client);
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped, client), 1u);
  EXPECT_EQ(stoppedOn, std::this_thread::get_id());
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 0u);
  EXPECT_FALSE(record().connected);
  // A second stop and the destroy must not add another ClientStopped.
  client_stop(client);
  client_destroy(client);
  client = nullptr;
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped), 1u);
}

TEST_F(ReceiveSession, StartWithoutAConnectionFailsAtOnce) {
  // No connect is made, and the recorder is cleared after client_new so only the calls made by
  // start are counted.
  client = client_new(&platform);
  HookRecorder::instance().clear();
  client_start(client);
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
  EXPECT_EQ(kindsOf(callsOf(client)), (std::vector<HookCall::Kind>{HookCall::Log, HookCall::ConnectionFailed, HookCall::ClientStopped}));
  EXPECT_EQ(HookRecorder::instance().calls(HookCall::Log)[0].text, "socket error is 0");
  EXPECT_FALSE(client_is_running(client));
}

TEST_F(ReceiveSession, ServerIsAliveUntilTenSecondsOfSilenceAfterAFrame) {
  startSession(steps({goAhead(), sendStep(keepAlive(9))}));
  const uint64_t now = steadyMicroseconds();
  // Before any frame is shown, silence does not count.
  record().lastReceipt = now - 60'000'000;
  EXPECT_TRUE(client_is_server_alive(client));
  record().firstFrameShown = true;
  EXPECT_FALSE(client_is_server_alive(client));
  record().lastReceipt = now - 9'000'000;
  EXPECT_TRUE(client_is_server_alive(client));
  // 9 seconds is within the ten-second default and 10.5 seconds is beyond it.
  record().lastReceipt = now - 10'500'000;
  EXPECT_FALSE(client_is_server_alive(client));
  // The bound set for the client counts the same way; one not above 0 restores ten seconds.
  record().lastReceipt = steadyMicroseconds() - 2'500'000;
  // With 2.5 seconds of silence, a 2-second bound reports the server dead, 3 seconds keeps it
  // alive, and 0 or −1 fall back to ten seconds.
  for (const auto& [limit, alive] : {std::pair{2.0, false}, {3.0, true}, {0.0, true}, {-1.0, true}}) {
    client_set_server_silence_limit(client, limit);
    EXPECT_EQ(client_is_server_alive(client), alive) << limit;
  }
  client_set_server_silence_limit(client, 2.0);
  EXPECT_FALSE(client_is_server_alive(client));
  // A message of any kind brings it back.
  sendCommand(record(), "go");
  ASSERT_FALSE(peer->waitForMessage("p").isNull());
  EXPECT_TRUE(client_is_server_alive(client));
  // A null handle reports not running instead of failing.
  EXPECT_FALSE(client_is_running(nullptr));
}

TEST(InputActivity, AnUnsignedDifferenceBelowAQuarterSecond) {
  struct Case {
    uint64_t now, lastSend;
    bool active;
  };
  const uint64_t t = 5'000'000;
  // now − lastSend is unsigned, so a lastSend one microsecond ahead wraps to a huge value and
  // counts as inactive, and exactly 250000 is already too old.
  for (const Case& c : {Case{t, t, true}, Case{t, t - 249'999, true}, Case{t, t - 250'000, false},
                        Case{t, t - 3'000'000, false}, Case{t, t + 1, false}, Case{t, 0, false}}) {
    EXPECT_EQ(isInputActive(c.now, c.lastSend), c.active) << c.now << " " << c.lastSend;
  }
}

// The entries of a /proc folder of this process.
size_t entriesOf(const char* folder) {
  size_t n = 0;
  // Skipping names that start with a dot drops "." and "..", so only tasks or descriptors are
  // counted.
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) n += entry->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

TEST_F(ReceiveSession, RepeatedSessionsLeaveNoThreadOrDescriptorBehind) {
  constexpr int CYCLES = 200;
  Json::Value scenario;
  // One connection more than the cycles, for the warm-up cycle.
  scenario["connections"] = CYCLES + 1;
  // Two hundred sessions take minutes on a slow, loaded machine under the sanitizers: the peer outlives
  // the test's own time-out rather than its default two minutes.
  scenario["lifetime"] = 600;
  scenario["script"] = steps({sendManyStep({keepAlive(3), serverMessage("server_message", bytesOf("hello"))})});
  peer = PeerProcess::sessionServer(scenario);
  auto cycle = [&] {
    ClientHandle session = client_new(&platform);
    ASSERT_TRUE(client_connect(session, "127.0.0.1", peer->port(), "token"));
    ASSERT_TRUE(client_handshake(session, 800, 600, false, "AACP", "AVC1"));
    client_start(session);
    client_stop(session);
    client_destroy(session);
  };
  cycle();  // the first connect loads what the process keeps (name lookup and the like)
  // Baselines are taken after the warm-up, so what the process keeps for its lifetime is not
  // counted as a leak.
  const size_t threads = entriesOf("/proc/self/task");
  const size_t descriptors = entriesOf("/proc/self/fd");
  for (int i = 0; i < CYCLES; ++i) {
    cycle();
    // An ASSERT inside the lambda only returns from the lambda, so a fatal failure must be checked
    // here to stop the loop.
    if (HasFatalFailure()) return;
  }
  // waitUntil gives exiting threads and closing descriptors time to go before comparing against
  // the baseline.
  EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/task") <= threads; })) << entriesOf("/proc/self/task");
  EXPECT_TRUE(waitUntil([&] { return entriesOf("/proc/self/fd") <= descriptors; })) << entriesOf("/proc/self/fd");
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped), CYCLES + 1u);
  // ConnectionFailed is only bounded by one per session, not fixed, since a stop right after start
  // need not raise it.
  EXPECT_LE(HookRecorder::instance().count(HookCall::ConnectionFailed), CYCLES + 1u);
}

}  // namespace
