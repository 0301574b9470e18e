/*
 * Drives a client session through scripted server messages and checks how received audio packets
 * are queued, handed to the platform's audio stream and freed. Each script ends with a marker
 * server message, so seeing the marker means the receive thread has handled everything before it.
 * TestAudioStream pulls packets as the platform's render thread would, and the fixture's record()
 * exposes the queue, which these tests read only under its audioMutex. Pulls give nothing until
 * seven packets are queued, the newest packet stays queued until another arrives, and the queue is
 * held under a packet count and a byte total.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "engine/platform/Clock.h"
#include "engine/platform/SteadyClock.h"
#include "engine/session/Client.h"
#include "engine/session/ClientAudio.h"
#include "engine/session/client.h"
#include "tests/support/TestAudioStream.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"
#include "tests/support/hooks/SessionFixture.h"

namespace {

using namespace farview::test;

// These are the same two bytes the AAC setup test parses as object type 2 at 44100 Hz with
// configuration 2.
const Bytes AAC_CONFIG = {0x12, 0x10};
const Bytes MARKER = bytesOf("marker");

// Audio packet number `index`: `size` bytes, each the index's low byte.
Json::Value audioPacket(int index, size_t size = 10) {
  // Filling the packet with its index lets every pulled packet tell which one it was.
  return serverMessage("audio_packet", Bytes(size, static_cast<uint8_t>(index)));
}

// The configuration (unless left out), `count` packets numbered from 0, then the marker.
Json::Value audioScript(int count, bool configure = true) {
  std::vector<Json::Value> messages;
  if (configure) messages.push_back(serverMessage("audio_config", AAC_CONFIG));
  for (int i = 0; i < count; ++i) messages.push_back(audioPacket(i));
  messages.push_back(serverMessage("server_message", MARKER));
  Json::Value script(Json::arrayValue);
  script.append(sendManyStep(messages));
  return script;
}

class AudioQueue : public SessionFixture {
 protected:
  // Plays the script and waits until the receive thread has handled all of it.
  void play(const Json::Value& script) {
    startSession(script);
    ASSERT_TRUE(waitForServerMessage(MARKER));
  }
  int queued() {
    // The receive thread changes the queue, so the count is read under the same mutex.
    std::lock_guard<std::mutex> lock(record().audioMutex);
    return record().audioCount;
  }
  // The first byte of the packet at the head of the queue (its number).
  int oldest() {
    std::lock_guard<std::mutex> lock(record().audioMutex);
    // The queue must not be empty here, because audioHead is dereferenced without a check.
    return record().audioHead->payload()[0];
  }
  void endSession() {
    client_destroy(client);
    client = nullptr;
    // Clearing the recorder keeps one loop pass from seeing another pass's hook calls.
    HookRecorder::instance().clear();
  }
  std::vector<Bytes> alerts() {
    std::vector<Bytes> out;
    for (const HookCall& call : HookRecorder::instance().calls(HookCall::ServerMessage)) {
      // The marker is dropped so that only alerts remain.
      if (call.bytes != MARKER) out.push_back(call.bytes);
    }
    return out;
  }
};

TEST_F(AudioQueue, PlaybackWaitsForSevenPacketsAndNeverTakesTheNewest) {
  for (int count : {6, 7}) {
    SCOPED_TRACE(count);
    TestAudioStream stream(platform);
    play(audioScript(count));
    // Input is marked idle, so the pulls below run under the idle rules of the backlog test.
    record().inputActive = false;
    EXPECT_EQ(stream.headers(), std::vector<Bytes>{AAC_CONFIG});
    EXPECT_EQ(stream.playCalls(), 1);
    if (count == 6) {
      // Six packets are one short of the seven that pulls wait for, so nothing comes out and all
      // six stay.
      EXPECT_EQ(stream.pull(), Bytes{});
      EXPECT_EQ(queued(), 6);
    } else {
      for (int i = 0; i < 6; ++i) EXPECT_EQ(stream.pull(), Bytes(10, static_cast<uint8_t>(i)));
      EXPECT_EQ(queued(), 1);
      EXPECT_EQ(stream.pull(), Bytes{});  // the newest waits for a successor
    }
    endSession();
  }
}

TEST_F(AudioQueue, BacklogIsCutToAQuarterOfTheMaximum) {
  struct Case {
    int packets;
    bool inputActive;
    int left;
  };
  // One pull hands out packet 0 and then cuts the backlog to 11. With 44 idle, packets 33 to 43
  // remain; with 20 active, 9 to 19 remain. 12 active and 20 idle are not cut and leave 11 and 19
  // from packet 1.
  for (const Case& c : {Case{44, false, 11}, Case{20, true, 11}, Case{5 + 7, true, 11}, Case{20, false, 19}}) {
    SCOPED_TRACE(testing::Message() << c.packets << (c.inputActive ? " active" : " idle"));
    TestAudioStream stream(platform);
    play(audioScript(c.packets));
    // The receive thread renews the flag only when a new pass starts, and no video comes to end this one.
    record().inputActive = c.inputActive;
    EXPECT_EQ(stream.pull(), Bytes(10, 0));
    EXPECT_EQ(queued(), c.left);
    EXPECT_EQ(oldest(), c.packets - c.left);
    endSession();
  }
}

TEST_F(AudioQueue, ActiveInputLeavesAShortQueueAsItIs) {
  TestAudioStream stream(platform);
  play(audioScript(7));
  record().inputActive = true;
  // Five left after priming: one pull hands out the oldest and leaves four.
  EXPECT_EQ(stream.pull(), Bytes(10, 0));
  EXPECT_EQ(stream.pull(), Bytes(10, 1));
  EXPECT_EQ(queued(), 5);
  EXPECT_EQ(stream.pull(), Bytes(10, 2));
  EXPECT_EQ(queued(), 4);
}

TEST_F(AudioQueue, FailedPlaybackAlertsOnceAndTheSessionGoesOn) {
  const std::string text = "aAudio Problem";
  Bytes alert = bytesOf(text);
  alert.push_back(0);
  const Bytes body = bytesOf("Unable to start audio for this browsing session.");
  alert.insert(alert.end(), body.begin(), body.end());
  alert.push_back(0);
  alert.push_back(0);
  // Title, zero, body, zero, zero: 14 + 1 + 48 + 1 + 1 = 65 bytes.
  ASSERT_EQ(alert.size(), 65u);

  for (bool configure : {true, false}) {
    SCOPED_TRACE(configure ? "playback refused" : "no stream");
    TestAudioStream stream(platform);
    stream.setPlaySucceeds(false);
    play(audioScript(12, configure));
    // Twelve packets are enough to reach playback, yet exactly one alert is recorded.
    EXPECT_EQ(alerts(), std::vector<Bytes>{alert});
    EXPECT_EQ(stream.playCalls(), 1);  // with no stream, for INVALID_HANDLE, which the platform refuses
    EXPECT_TRUE(client_is_running(client));
    EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed), 0u);
    endSession();
  }
}

TEST_F(AudioQueue, LongPacketIsCutToTheBuffer) {
  TestAudioStream stream(platform);
  Bytes big(3000);
  // The pattern changes from each byte to the next, so the cut point shows in the pulled bytes.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
  std::vector<Json::Value> messages{serverMessage("audio_config", AAC_CONFIG), serverMessage("audio_packet", big)};
  for (int i = 1; i < 8; ++i) messages.push_back(audioPacket(i));
  messages.push_back(serverMessage("server_message", MARKER));
  Json::Value script(Json::arrayValue);
  script.append(sendManyStep(messages));
  play(script);
  // A 1536-byte pull returns the first 1536 bytes of the long packet and drops the rest, so the
  // next pull starts at packet 1.
  EXPECT_EQ(stream.pull(1536), Bytes(big.begin(), big.begin() + 1536));
  EXPECT_EQ(stream.pull(1536), Bytes(10, 1));
}

TEST_F(AudioQueue, OneStreamPerSessionAndARefusedOneMayBeRetried) {
  TestAudioStream stream(platform);
  // The first stream creation is refused, so the second configuration creates the stream and the
  // third is ignored with a log line.
  stream.setRefusedCreates(1);
  const Bytes second = {0x11, 0x90}, third = {0x13, 0x0C};
  Json::Value script(Json::arrayValue);
  script.append(sendManyStep({serverMessage("audio_config", AAC_CONFIG), serverMessage("audio_config", second),
                              serverMessage("audio_config", third), serverMessage("server_message", MARKER)}));
  play(script);
  // The recorded headers include the refused attempt's header.
  EXPECT_EQ(stream.headers(), (std::vector<Bytes>{AAC_CONFIG, second}));
  EXPECT_NE(stream.stream(), Tessera::Platform::INVALID_HANDLE);
  EXPECT_EQ(record().audioStream, stream.stream());
  EXPECT_EQ(HookRecorder::instance().calls(HookCall::Log).back().text,
            "Audio configuration ignored: the session's stream exists");
}

TEST_F(AudioQueue, QueueStaysBoundedWhileNothingPlays) {
  {
    SCOPED_TRACE("count");
    // Without a configuration no stream exists and nothing is pulled, so only the limit bounds the
    // queue, and the newest packets are the ones kept.
    play(audioScript(300, false));
    EXPECT_EQ(queued(), MAX_QUEUED_AUDIO_PACKETS);
    EXPECT_EQ(oldest(), 300 - MAX_QUEUED_AUDIO_PACKETS);
    endSession();
  }
  {
    SCOPED_TRACE("bytes");
    std::vector<Json::Value> messages;
    Json::Value packet;
    packet["kind"] = "audio_packet";
    packet["size"] = 1 << 20;
    for (int i = 0; i < 6; ++i) messages.push_back(packet);
    messages.push_back(serverMessage("server_message", MARKER));
    Json::Value script(Json::arrayValue);
    script.append(sendManyStep(messages));
    play(script);
    // Six packets of 1 MiB leave four, and their total equals the byte limit exactly.
    EXPECT_EQ(queued(), 4);
    EXPECT_EQ(record().audioBytes, MAX_QUEUED_AUDIO_BYTES);
  }
}

TEST_F(AudioQueue, LastAudioTimestampIsTheNewestReceiptOnTheWallClock) {
  TestAudioStream stream(platform);
  startSession(Json::Value(), false);
  // Before any audio arrives, both timestamps read 0.
  EXPECT_EQ(client_last_audio_ts(client), 0u);
  EXPECT_EQ(client_last_audio_steady_us(client), 0u);
  endSession();
  const uint64_t before = static_cast<uint64_t>(now_in_microseconds());
  const uint64_t steadyBefore = steadyMicroseconds();
  // The wall-clock bounds are taken around the whole played script.
  play(audioScript(3));
  const uint64_t after = static_cast<uint64_t>(now_in_microseconds());
  const uint64_t steadyAfter = steadyMicroseconds();
  EXPECT_GE(client_last_audio_ts(client), before);
  EXPECT_LE(client_last_audio_ts(client), after);
  // The same receipt on the monotonic clock, for the application's inactivity check.
  EXPECT_GE(client_last_audio_steady_us(client), steadyBefore);
  EXPECT_LE(client_last_audio_steady_us(client), steadyAfter);
}

TEST_F(AudioQueue, CleanUpDestroysTheStreamBeforeFreeingItsPackets) {
  TestAudioStream stream(platform);
  play(audioScript(9));
  const auto destroy = platform.onAudioDestroy;
  int queuedAtDestroy = -1;
  // The wrapper records the queue length at the moment the stream is destroyed, then calls the
  // original handler.
  platform.onAudioDestroy = [&](unsigned handle) {
    queuedAtDestroy = queued();
    destroy(handle);
  };
  client_stop(client);
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
  // All nine packets were still queued when the stream went, so the stream was destroyed before
  // any packet was freed.
  EXPECT_EQ(queuedAtDestroy, 9);
  EXPECT_EQ(stream.destroyCalls(), 1);
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(record().audioStream, Tessera::Platform::INVALID_HANDLE);
  EXPECT_EQ(stream.pull(), std::nullopt);  // nothing pulls from a destroyed stream
  platform.onAudioDestroy = destroy;
}

// The render thread pulls all along while packets arrive and while the session is stopped: packets
// come out in order, each at most once, the newest never, and no pull reaches a destroyed stream.
using AudioQueueThreads = AudioQueue;

TEST_F(AudioQueueThreads, PullsRaceAppendsAndTheCleanUp) {
  constexpr int BATCHES = 4, PER_BATCH = 100;
  TestAudioStream stream(platform);
  Json::Value script(Json::arrayValue);
  script.append(sendStep(serverMessage("audio_config", AAC_CONFIG)));
  for (int batch = 0; batch < BATCHES; ++batch) {
    std::vector<Json::Value> messages;
    for (int i = batch * PER_BATCH; i < (batch + 1) * PER_BATCH; ++i) {
      // The packet number goes high byte first in two bytes, because 400 packets need more than
      // one byte.
      messages.push_back(serverMessage("audio_packet", Bytes{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}));
    }
    script.append(sendManyStep(messages));
    Json::Value pause;  // paces the batches on purpose, so that pulls meet appends
    pause["sleep"] = 0.005;
    script.append(pause);
  }
  script.append(sendStep(serverMessage("server_message", MARKER)));

  std::atomic<bool> pulling{true};
  std::atomic<size_t> count{0};
  // Only the puller thread touches pulled until the join, so it needs no lock. count is atomic
  // because the main thread waits on it.
  std::vector<int> pulled;
  std::thread puller([&] {
    while (pulling) {
      const std::optional<Bytes> packet = stream.pull();
      // An empty result means nothing was ready; only two-byte results count as packets.
      if (packet && packet->size() == 2) {
        pulled.push_back((*packet)[0] << 8 | (*packet)[1]);
        ++count;
      }
    }
  });
  startSession(script);
  ASSERT_TRUE(waitForServerMessage(MARKER));
  // At least one packet out before the stop, which then races the pulls that follow.
  waitUntil([&] { return count > 0; });
  client_stop(client);
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
  pulling = false;
  puller.join();

  ASSERT_FALSE(pulled.empty());
  // Strictly increasing numbers show the order and that no packet came out twice.
  for (size_t i = 1; i < pulled.size(); ++i) EXPECT_LT(pulled[i - 1], pulled[i]);
  // Packet 399, the newest, must never have been handed out.
  EXPECT_LT(pulled.back(), BATCHES * PER_BATCH - 1);
  EXPECT_EQ(stream.pull(), std::nullopt);
}

}  // namespace
