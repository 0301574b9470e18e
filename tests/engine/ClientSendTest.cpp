/*
 * Tests the input messages a connected client sends to a scripted session server, which decodes
 * each message and reports its fields as JSON events. The ClientInput fixture logs in and
 * handshakes, by default without the receive thread. received() returns what the server decoded
 * since the previous call: it sends a marker command and waits until that marker is decoded. The
 * tests cover the byte layout of each message kind and the UTF-8-aware cut of formatted commands.
 * They also check which senders stamp the last-send time and input activity, a server that stops
 * reading, and two threads sending at once.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/Client.h"
#include "engine/session/ClientSend.h"
#include "engine/platform/Clock.h"
#include "engine/platform/SteadyClock.h"
#include "engine/session/client.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"
#include "tests/support/hooks/SessionFixture.h"

namespace {

using farview::test::fromHex;
using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::Bytes;
using farview::test::bytesOf;
using farview::test::waitUntil;
using Clock = std::chrono::steady_clock;

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Big-endian bytes of an integer of N bytes.
template <size_t N>
void appendBigEndian(Bytes& out, uint64_t value) {
  // i counts down from N-1 to 0, so the most significant byte goes first: N of 4 and value 1 give
  // 00 00 00 01.
  for (size_t i = N; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A client logged in and handshaken with the session server, which decodes every message it receives.
class ClientInput : public farview::test::SessionFixture {
 protected:
  // Without the receive thread unless asked: the refresh stamp then stays as the test sets it.
  void connect(Json::Value scenario = Json::Value(Json::objectValue), bool start = false) {
    startSession(Json::Value(), start, std::move(scenario));
  }

  // The messages the server decoded since the last call: a marker command is sent and waited for.
  std::vector<Json::Value> received() {
    // A new number per call keeps each marker distinct, so an older marker still in the event list
    // is never taken for this one.
    const std::string marker = "mark " + std::to_string(++m_marks);
    client_command(client, marker.c_str());
    const auto isMarker = [](const Json::Value& event) {
      return event["event"].asString() == "message" && event["type"].asString() == "c" &&
             event["text"].asString().rfind("mark ", 0) == 0;
    };
    const Json::Value seen =
        peer->waitFor([&](const Json::Value& event) { return isMarker(event) && event["text"].asString() == marker; });
    EXPECT_FALSE(seen.isNull()) << "the server never decoded " << marker;
    std::vector<Json::Value> out;
    // The walk clears its list at every older marker and stops at this call's marker, so only the
    // messages sent since the previous marker are returned.
    for (const Json::Value& event : peer->events("message")) {
      if (isMarker(event)) {
        if (event["text"].asString() == marker) break;
        out.clear();
        continue;
      }
      out.push_back(event);
    }
    return out;
  }


 private:
  int m_marks = 0;
};

TEST_F(ClientInput, ScrollSplitsIntoClampedSteps) {
  connect();
  struct Case {
    int dx, dy;
    std::vector<std::pair<int, int>> steps;
  };
  // Each step is clamped to -128..127 per axis and the rest carried on: 300 goes as 127, 127 and
  // 46, with dy sent whole in the first step; 127, 128 needs a second step for the last 1 of dy,
  // and 0, 0 sends nothing.
  for (const Case& t : {Case{300, -5, {{127, -5}, {127, 0}, {46, 0}}},
                        Case{-300, 0, {{-128, 0}, {-128, 0}, {-44, 0}}},
                        Case{127, 128, {{127, 127}, {0, 1}}},
                        Case{-128, 127, {{-128, 127}}},
                        Case{0, 0, {}}}) {
    SCOPED_TRACE(std::to_string(t.dx) + "," + std::to_string(t.dy));
    client_scroll(client, t.dx, t.dy);
    const std::vector<Json::Value> messages = received();
    ASSERT_EQ(messages.size(), t.steps.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i]["type"].asString(), "s");
      EXPECT_EQ(messages[i]["dx"].asInt(), t.steps[i].first);
      EXPECT_EQ(messages[i]["dy"].asInt(), t.steps[i].second);
    }
  }
}

TEST_F(ClientInput, MouseEventIsTwentyNineBytesWithTheRefreshStamp) {
  connect();
  // Before the receive thread runs, the refresh stamp is 0.
  client_mouse_event(client, 100, -200, 0, 1, 0);
  record().refreshStamp = 0x0102030405060708ull;
  client_mouse_event(client, 0, 0, 0, 4, 0);
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 2u);

  // One type byte, five 4-byte big-endian fields, then the 8-byte stamp: 1 + 20 + 8 = 29 bytes,
  // with negative fields in two's complement.
  Bytes expected{'m'};
  for (int32_t field : {100, -200, 0, 1, 0}) appendBigEndian<4>(expected, static_cast<uint32_t>(field));
  appendBigEndian<8>(expected, 0);
  ASSERT_EQ(expected.size(), 29u);
  EXPECT_EQ(fromHex(messages[0]["hex"].asString()), expected);
  EXPECT_EQ(messages[0]["x"].asInt(), 100);
  EXPECT_EQ(messages[0]["y"].asInt(), -200);
  EXPECT_EQ(messages[0]["buttons"].asInt(), 1);

  EXPECT_EQ(messages[1]["buttons"].asInt(), 4);
  EXPECT_EQ(messages[1]["refresh_stamp"].asUInt64(), 0x0102030405060708ull);
  EXPECT_EQ(fromHex(messages[1]["hex"].asString()).size(), 29u);
}

TEST_F(ClientInput, KeyAndUnicodeEvents) {
  connect();
  record().refreshStamp = 1234567890123ull;
  // A shifted 'A': shift and the key pressed, released in the reverse order.
  for (int scancode : {0x2A, 0x1E, 0x9E, 0xAA}) client_key_event(client, scancode);
  for (unsigned character : {0xE9u, 0x1F600u}) client_unicode_event(client, character);
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 6u);
  const int scancodes[] = {0x2A, 0x1E, 0x9E, 0xAA};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(messages[i]["type"].asString(), "k");
    EXPECT_EQ(messages[i]["scancode"].asInt(), scancodes[i]);
    EXPECT_EQ(messages[i]["refresh_stamp"].asUInt64(), 1234567890123ull);
  }
  // A unicode event is the type byte followed by the code point as 4 big-endian bytes.
  EXPECT_EQ(fromHex(messages[4]["hex"].asString()), (Bytes{'u', 0x00, 0x00, 0x00, 0xE9}));
  EXPECT_EQ(messages[5]["character"].asUInt(), 0x1F600u);
}

TEST_F(ClientInput, ViewportIsSentThenRefreshesTheViewButAZeroSizeIsDropped) {
  connect();
  // A zero in any of the four sizes drops the whole event: nothing is sent and the view is not
  // refreshed.
  for (const std::vector<int>& sizes :
       {std::vector<int>{0, 768, 640, 480}, {1024, 0, 640, 480}, {1024, 768, 0, 480}, {1024, 768, 640, 0}}) {
    client_viewport_event(client, 10, 20, sizes[0], sizes[1], sizes[2], sizes[3]);
  }
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 0u);

  client_viewport_event(client, 10, -20, 1024, 768, 640, 480);
  // The refresh is counted before received() runs, so it happens during the send call itself.
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 1u);
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 1u);
  const Json::Value& v = messages[0];
  EXPECT_EQ(v["type"].asString(), "v");
  EXPECT_EQ(std::vector<int>({v["src_x"].asInt(), v["src_y"].asInt(), v["src_width"].asInt(), v["src_height"].asInt(),
                              v["view_width"].asInt(), v["view_height"].asInt()}),
            std::vector<int>({10, -20, 1024, 768, 640, 480}));
}

TEST_F(ClientInput, CommandsAndTheFormattedCut) {
  connect();
  struct Case {
    std::function<void()> send;
    std::string text;  // as the server must read it
    const char* form;
  };
  const std::string longText = repeat("a", 300);
  const std::string x300 = repeat("x", 300);
  const std::string accents = repeat("\xC3\xA9", 200);          // é, two bytes each
  const std::string faces = repeat("\xF0\x9F\x98\x80", 100);    // four bytes each
  const std::string fits = "go " + repeat("y", 251);            // exactly the 254 bytes that fit
  // Formatted commands are cut to 254 bytes: "go " plus 300 x keeps 251 x, 125 two-byte characters
  // take 253 bytes because a 126th would need 255, and 63 four-byte characters take 252 because 64
  // would need 256.
  const Case cases[] = {
      // client_command sends any length, in the long form from 255 characters on.
      {[&] { client_command(client, longText.c_str()); }, longText, "long"},
      {[&] { client_command(client, ""); }, "", "short"},
      {[&] { client_command_with_format(client, "set_clipboard %s", "hello"); }, "set_clipboard hello", "short"},
      {[&] { client_command_with_format(client, "go %s", x300.c_str()); }, "go " + repeat("x", 251), "short"},
      {[&] { client_command_with_format(client, "%s", fits.c_str()); }, fits, "short"},
      // The cut never leaves half a character behind.
      {[&] { client_command_with_format(client, "go %s", accents.c_str()); }, "go " + repeat("\xC3\xA9", 125), "short"},
      {[&] { client_command_with_format(client, "%s", faces.c_str()); }, repeat("\xF0\x9F\x98\x80", 63), "short"},
  };
  // All cases are sent before a single received() call, so the server's order must match the
  // table's.
  for (const Case& t : cases) t.send();
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i]["type"].asString(), "c");
    EXPECT_EQ(fromHex(messages[i]["text_hex"].asString()), bytesOf(cases[i].text));
    EXPECT_EQ(messages[i]["text_form"].asString(), cases[i].form);
  }
}

TEST(CommandCut, NeverEndsInsideACharacter) {
  struct Case {
    std::string text;
    size_t length;
  };
  // A trailing incomplete UTF-8 sequence is dropped, judged by its lead byte; bytes that cannot
  // start a sequence, such as lone continuation bytes or 0xFF, are kept.
  for (const Case& t : {Case{"", 0}, Case{"abc", 3}, Case{"ab\xC3\xA9", 4}, Case{"ab\xC3", 2},
                        Case{"a\xE2\x82", 1}, Case{"a\xE2\x82\xAC", 4}, Case{"a\xF0\x9F\x98", 1},
                        Case{"a\xF0\x9F\x98\x80", 5}, Case{"\xC3", 0},
                        // Not UTF-8: left as it is.
                        Case{"a\x80\x80\x80\x80", 5}, Case{"a\xFF", 2}}) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(cutAtCharacter(t.text.data(), t.text.size()), t.length);
  }
}

TEST_F(ClientInput, FileMessageCarriesNameSizeAndContentAndStampsNothing) {
  connect();
  Bytes content(3000);
  // Bytes follow the low eight bits of i*7, so the content varies and any misplaced byte shows.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
  record().lastSend = 0;
  record().inputActive = false;
  client_send_file(client, "photo.jpg", content.data(), static_cast<int>(content.size()));
  client_send_file(client, "empty.txt", content.data(), 0);
  // A negative size would announce content that never follows: nothing at all is sent.
  client_send_file(client, "broken", content.data(), -1);
  // The three file sends stamp neither the last-send time nor input activity.
  EXPECT_EQ(record().lastSend, 0u);
  EXPECT_FALSE(record().inputActive);

  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["type"].asString(), "l");
  EXPECT_EQ(messages[0]["name"].asString(), "photo.jpg");
  EXPECT_EQ(messages[0]["size"].asInt(), 3000);
  EXPECT_EQ(fromHex(messages[0]["content_hex"].asString()), content);
  EXPECT_EQ(messages[1]["name"].asString(), "empty.txt");
  EXPECT_EQ(messages[1]["size"].asInt(), 0);
  EXPECT_TRUE(peer->events("error").empty());
  EXPECT_EQ(HookRecorder::instance().calls(HookCall::Log).size(), 1u);
}

TEST_F(ClientInput, FrameDisplayedReportsTheDrawnFrame) {
  connect();
  DisplayFrame& frame = record().displayFrame;
  frame.serverTimestamp = 0x1122334455667788ull;
  frame.receiptTime = 1000000;
  frame.decodeStart = 1000200;
  frame.decodeEnd = 1000500;
  // The latency is decodeEnd minus receiptTime, 1000500 - 1000000 = 500, and the report leaves
  // lastSend untouched.
  record().lastSend = 0;
  client_frame_displayed(client);
  EXPECT_TRUE(record().firstFrameShown);
  EXPECT_EQ(record().lastSend, 0u);
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["type"].asString(), "f");
  EXPECT_EQ(messages[0]["server_timestamp"].asUInt64(), 0x1122334455667788ull);
  EXPECT_EQ(messages[0]["latency"].asUInt64(), 500u);
  EXPECT_EQ(messages[0]["decode_start"].asUInt64(), 1000200u);
}

TEST_F(ClientInput, FrameDisplayedOnAClosedSocketStillMarksTheFirstFrame) {
  connect();
  record().socket.close();  // as the receive thread leaves it when the session ends
  client_frame_displayed(client);
  EXPECT_TRUE(record().firstFrameShown);
  // The server saw the connection close with no partial bytes and no message, yet the first-frame
  // flag was still set.
  const Json::Value closed = peer->waitForEvent("closed");
  EXPECT_EQ(closed["partial_hex"].asString(), "");
  EXPECT_TRUE(peer->events("message").empty());
}

// Each sender with whether it stamps the last-send time and sets input active on a connected client.
struct Sender {
  const char* name;
  std::function<void(ClientHandle)> send;
  bool stamps;
  bool active;
};

// Built once on first use and shared by the stamping test and the unconnected test.
const std::vector<Sender>& senders() {
  static const std::vector<Sender> all{
      {"mouse", [](ClientHandle c) { client_mouse_event(c, 1, 2, 0, 1, 0); }, true, true},
      {"key", [](ClientHandle c) { client_key_event(c, 0x1E); }, true, true},
      {"unicode", [](ClientHandle c) { client_unicode_event(c, 'a'); }, true, true},
      {"viewport", [](ClientHandle c) { client_viewport_event(c, 0, 0, 10, 10, 10, 10); }, true, true},
      {"zero viewport", [](ClientHandle c) { client_viewport_event(c, 0, 0, 10, 10, 10, 0); }, false, false},
      {"command", [](ClientHandle c) { client_command(c, "forward"); }, true, true},
      {"format", [](ClientHandle c) { client_command_with_format(c, "go %d", 1); }, true, true},
      {"scroll", [](ClientHandle c) { client_scroll(c, 1, 0); }, true, true},
      // Nothing to send, but the time of the request still counts.
      {"empty scroll", [](ClientHandle c) { client_scroll(c, 0, 0); }, true, false},
      {"file", [](ClientHandle c) { client_send_file(c, "f", "x", 1); }, false, false},
      {"frame displayed", [](ClientHandle c) { client_frame_displayed(c); }, false, false},
  };
  return all;
}

TEST_F(ClientInput, SendersStampTheLastSendAndInputActivity) {
  connect();
  for (const Sender& sender : senders()) {
    SCOPED_TRACE(sender.name);
    // Both fields are reset before each sender, so each sender's effect is seen on its own.
    record().lastSend = 0;
    record().inputActive = false;
    const uint64_t before = steadyMicroseconds();
    sender.send(client);
    if (sender.stamps) {
      EXPECT_GE(record().lastSend, before);
    } else {
      EXPECT_EQ(record().lastSend, 0u);
    }
    EXPECT_EQ(record().inputActive, sender.active);
  }
}

TEST_F(ClientInput, NothingIsSentOrStampedBeforeConnect) {
  // A fresh client that never connects.
  client = client_new(&platform);
  for (const Sender& sender : senders()) {
    SCOPED_TRACE(sender.name);
    sender.send(client);
    EXPECT_EQ(record().lastSend, 0u);
    EXPECT_FALSE(record().inputActive);
  }
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 0u);
  // The frame report needs no connection for its flag.
  EXPECT_TRUE(record().firstFrameShown);
}

// The one slow test: a server that stops reading holds a send for the full stall bound, 5 seconds of
// no progress; then the send gives up and closes the socket, and the session takes its failure road.
TEST_F(ClientInput, SendToAServerThatStopsReadingFailsAfterFiveSecondsWithoutProgress) {
  Json::Value scenario;
  scenario["after_script"] = "stall";
  connect(scenario, true);
  ASSERT_FALSE(peer->waitForEvent("marker").isNull());
  // Far more than the two ends' socket buffers hold.
  const Bytes photo(32 << 20, 0x5A);
  testing::internal::CaptureStdout();
  const auto start = Clock::now();
  // The send blocks for the whole stall bound, so the timing brackets this one call.
  client_send_file(client, "photo.jpg", photo.data(), static_cast<int>(photo.size()));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_FALSE(record().socket.isOpen());

  // The failure is handled on another path, so the test waits for the stop hook before checking
  // stdout and the failure count.
  ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "socket error is 110\n");
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ConnectionFailed, client), 1u);
  EXPECT_FALSE(client_is_running(client));
}

// While the receive thread runs, pointer and key events carry the start of its current pass.
TEST_F(ClientInput, PointerAndKeyEventsCarryTheReceivePassStamp) {
  connect(Json::Value(Json::objectValue), true);
  // The server sends nothing, so the first pass lasts: its stamp stays.
  waitUntil([&] { return record().refreshStamp != 0; });
  const uint64_t stamp = record().refreshStamp;
  ASSERT_NE(stamp, 0u);
  // A wall-clock time, as it goes on the wire.
  EXPECT_LE(stamp, static_cast<uint64_t>(now_in_microseconds()));
  client_mouse_event(client, 5, 6, 0, 1, 0);
  client_key_event(client, 0x1C);
  const std::vector<Json::Value> messages = received();
  ASSERT_EQ(messages.size(), 2u);
  // Both events carry the same stamp because the first receive pass has not ended.
  EXPECT_EQ(messages[0]["refresh_stamp"].asUInt64(), stamp);
  EXPECT_EQ(messages[1]["refresh_stamp"].asUInt64(), stamp);
}

class ClientInputThreads : public ClientInput {};

TEST_F(ClientInputThreads, TwoThreadsSendingAtOnceLeaveWholeMessages) {
  connect();
  constexpr int kEach = 300;
  const std::string padding = repeat("p", 700);
  std::thread mouse([&] {
    for (int i = 0; i < kEach; ++i) client_mouse_event(client, i, -i, 0, 1, 0);
  });
  std::thread commands([&] {
    // Each command is a number, a space and 700 padding bytes, far over the formatted limit, so
    // every one is cut.
    for (int i = 0; i < kEach; ++i) client_command_with_format(client, "%d %s", i, padding.c_str());
  });
  mouse.join();
  commands.join();

  const std::vector<Json::Value> messages = received();
  // No decode errors means no message was split by another thread's bytes.
  EXPECT_TRUE(peer->events("error").empty());
  int mice = 0;
  int texts = 0;
  for (const Json::Value& message : messages) {
    if (message["type"].asString() == "m") {
      // In the order of the calls of their thread.
      EXPECT_EQ(message["x"].asInt(), mice);
      EXPECT_EQ(message["y"].asInt(), -mice);
      ++mice;
    } else {
      ASSERT_EQ(message["type"].asString(), "c");
      // Commands also keep their thread's order, each cut to MAX_FORMATTED_COMMAND bytes.
      EXPECT_EQ(message["text"].asString(), (std::to_string(texts) + " " + padding).substr(0, MAX_FORMATTED_COMMAND));
      ++texts;
    }
  }
  EXPECT_EQ(mice, kEach);
  EXPECT_EQ(texts, kEach);
}

}  // namespace
