/*
 * Tests logging in and handshaking a client with a scripted session server that runs as a separate
 * process. The ClientSession fixture creates a client on a TestPlatform and destroys it
 * afterwards. connectTo starts the server with a scenario and logs in with a token, and handshake
 * sends the device description. The server reports what it decoded as JSON events, while
 * HookRecorder captures the client's log lines and view refreshes. The pure helpers
 * handshakeLength, hostDisplaySizeFromReply and loginDisplaySide are also tested on their own.
 * Failure paths check the client_start_failure text and the stdout line, and that neither the
 * token nor the description reaches a log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/platform/Platform.h"
#include "engine/platform/SteadyClock.h"
#include "engine/session/Client.h"
#include "engine/session/ClientHandshake.h"
#include "engine/session/ClientLogin.h"
#include "engine/session/client.h"
#include "tests/support/Loopback.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::fromHex;
using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::PeerProcess;
using farview::test::TestPlatform;
using Clock = std::chrono::steady_clock;

Json::Value displayOf(int width, int height) {
  Json::Value display(Json::arrayValue);
  display.append(width);
  display.append(height);
  return display;
}

// Log lines of the client, as the hooks saw them.
std::vector<std::string> hookLogLines() {
  std::vector<std::string> lines;
  for (const HookCall& call : HookRecorder::instance().calls(HookCall::Log)) lines.push_back(call.text);
  return lines;
}

class ClientSession : public testing::Test {
 protected:
  void SetUp() override {
    // The recorder is cleared before client_new, so the log line a new client writes stays for
    // NewClientStartsEmpty to see.
    HookRecorder::instance().clear();
    client = client_new(&platform);
  }
  void TearDown() override {
    // Tests that destroy the client themselves set it to null, so it is not destroyed a second
    // time.
    if (client != nullptr) client_destroy(client);
  }

  Client& record() { return Client::from(client); }

  // Starts a session server playing the scenario and connects to it with the token.
  bool connectTo(const Json::Value& scenario, const char* token = "token-123") {
    peer = PeerProcess::sessionServer(scenario);
    return client_connect(client, "127.0.0.1", peer->port(), token);
  }

  bool handshake(bool ssl = false, const char* audio = "AACP", const char* video = "AVC1") {
    // The requested 800 x 600 is also what a handshake reply with no usable size falls back to.
    return client_handshake(client, 800, 600, ssl, audio, video);
  }

  TestPlatform platform;
  ClientHandle client = nullptr;
  std::unique_ptr<PeerProcess> peer;
};

TEST_F(ClientSession, NewClientStartsEmpty) {
  EXPECT_TRUE(client_exists(client));
  EXPECT_FALSE(client_exists(nullptr));
  EXPECT_EQ(client_get_user_data(client), nullptr);
  int owner = 0;
  client_set_user_data(client, &owner);
  EXPECT_EQ(client_get_user_data(client), &owner);
  EXPECT_FALSE(record().connected);
  EXPECT_TRUE(record().supportsYuv);
  EXPECT_EQ(record().platform, &platform);
  EXPECT_EQ(record().packetBufferCapacity, 64);
  EXPECT_EQ(record().audioStream, Tessera::Platform::INVALID_HANDLE);
  EXPECT_EQ(client_host_display_width(client), 0);
  EXPECT_EQ(client_host_display_height(client), 0);
  // The refused real-time request is logged, and the thread is left as it was.
  ASSERT_EQ(hookLogLines().size(), 1u);
  EXPECT_NE(hookLogLines()[0].find("refused"), std::string::npos);
}

TEST_F(ClientSession, ConnectSendsTheTokenAndReadsTheDisplaySize) {
  Json::Value scenario;
  scenario["display"] = displayOf(1280, 800);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(connectTo(scenario, "secret-token"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(record().connected);
  EXPECT_EQ(client_host_display_width(client), 1280);
  EXPECT_EQ(client_host_display_height(client), 800);

  const Json::Value token = peer->waitForEvent("token");
  // On the wire the token follows a one-byte count, 13: the 12 token characters plus the
  // terminating zero, which is sent too.
  const std::string wire = std::string("\x0d") + "secret-token" + std::string(1, '\0');
  EXPECT_EQ(fromHex(token["hex"].asString()), std::vector<uint8_t>(wire.begin(), wire.end()));
  for (const std::string& line : hookLogLines()) EXPECT_EQ(line.find("secret-token"), std::string::npos);
  EXPECT_EQ(out.find("secret-token"), std::string::npos);
}

TEST_F(ClientSession, RefusedPortFailsAtOnceWithoutALogLine) {
  // The port refuses connections, so the connect fails at once instead of waiting out a timeout.
  farview::test::RefusingPort refusing;
  HookRecorder::instance().clear();
  const auto start = Clock::now();
  EXPECT_FALSE(client_connect(client, "127.0.0.1", refusing.port(), "token"));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));  // no second attempt after a pause
  EXPECT_FALSE(record().connected);
  EXPECT_TRUE(HookRecorder::instance().calls().empty());
  // The failure text names the stage, the cause and the address, while the recorder saw no hook
  // call at all.
  EXPECT_EQ(std::string(client_start_failure(client)),
            "session server connect: connection refused (127.0.0.1 port " + std::to_string(refusing.port()) + ")");
}

// The one slow test: the login waits its full 5 seconds for a server that never answers.
TEST_F(ClientSession, SilentServerFailsTheLoginAfterFiveSeconds) {
  Json::Value scenario;
  // With a null display, the scripted server never answers the login, so the client's 5-second
  // wait runs out.
  scenario["display"] = Json::Value();
  HookRecorder::instance().clear();
  testing::internal::CaptureStdout();
  const auto start = Clock::now();
  EXPECT_FALSE(connectTo(scenario));
  const auto took = Clock::now() - start;
  const std::string out = testing::internal::GetCapturedStdout();
  // The lower bound leaves 100 ms of clock slack below the 5 s wait; the upper bound only catches
  // a hang.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_FALSE(record().connected);
  EXPECT_EQ(out, "Connection failed after timeout\n");
  EXPECT_EQ(hookLogLines(), std::vector<std::string>{"Connection failed after timeout"});
  EXPECT_EQ(std::string(client_start_failure(client)), "login: no answer within 5 s");
}

TEST_F(ClientSession, LoginReplyCutShortFailsTheLogin) {
  Json::Value scenario;
  // A login reply shorter than a full one, after which the server ends the connection; the printed
  // line is the same as for a timeout, but the failure text names the close.
  scenario["login_reply_hex"] = "000004";
  scenario["end_after"] = "login";
  HookRecorder::instance().clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(connectTo(scenario));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connection failed after timeout\n");
  EXPECT_FALSE(record().connected);
  // A failed login leaves no open socket behind.
  EXPECT_FALSE(record().socket.isOpen());
  EXPECT_EQ(std::string(client_start_failure(client)), "login: the session server closed the connection");
}

TEST_F(ClientSession, HandshakeBeforeConnectFailsAndRefreshesTheView) {
  HookRecorder::instance().clear();
  // Even a handshake that fails for lack of a connection refreshes the view once.
  EXPECT_FALSE(handshake());
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 1u);
}

// Pads a device fact so that the description comes to exactly `bytes` bytes, newline included.
void padDescriptionTo(TestPlatform& platform, size_t bytes) {
  // The unpadded description is measured first, then the model grows by the difference; the final
  // check confirms that the size grew byte for byte.
  const size_t base = describeClient(platform, "AACP", "AVC1").size();
  ASSERT_LE(base, bytes);
  platform.model += std::string(bytes - base, 'x');
  ASSERT_EQ(describeClient(platform, "AACP", "AVC1").size(), bytes);
}

TEST(HandshakeLength, CountsTheWholeMessage) {
  // The message is the description plus 15 bytes up to 254 bytes of description, and plus 19 from
  // 255 on, where the long form takes 4 more: 100 gives 115, 254 gives 269, 255 gives 274.
  EXPECT_EQ(handshakeLength(100), 115u);
  EXPECT_EQ(handshakeLength(254), 269u);
  EXPECT_EQ(handshakeLength(255), 274u);
}

// Against the peer, which counts the bytes it really read (no description can be as short as 100).
TEST_F(ClientSession, HandshakeLengthFieldMatchesTheMessage) {
  struct Case {
    size_t description;
    int length;
    const char* form;
  };
  // Descriptions of 254 and 255 bytes fall on either side of the switch to the long form, and 1000
  // checks a long form well past it.
  for (const Case& t : {Case{254, 269, "short"}, Case{255, 274, "long"}, Case{1000, 1019, "long"}}) {
    SCOPED_TRACE(t.description);
    TestPlatform facts;
    padDescriptionTo(facts, t.description);
    // Each case needs its own client, because the description comes from that client's platform
    // facts.
    const ClientHandle other = client_new(&facts);
    peer = PeerProcess::sessionServer();
    ASSERT_TRUE(client_connect(other, "127.0.0.1", peer->port(), "t"));
    EXPECT_TRUE(client_handshake(other, 800, 600, false, "AACP", "AVC1"));
    const Json::Value shake = peer->waitForEvent("handshake");
    EXPECT_EQ(shake["length"].asInt(), t.length);
    // The length field and the byte count the server actually read must both equal
    // handshakeLength's result.
    EXPECT_EQ(shake["actual_length"].asInt(), t.length);
    EXPECT_EQ(shake["description_bytes"].asUInt(), t.description);
    EXPECT_EQ(shake["description_form"].asString(), t.form);
    EXPECT_TRUE(shake["problems"].empty()) << shake["problems"];
    client_destroy(other);
  }
}

TEST_F(ClientSession, HandshakeFlagsAndFields) {
  struct Case {
    bool ssl;
    const char* audio;
    const char* video;
    int flags;
  };
  // Per the table, TLS gives 0x01, video THER gives 0x02 and audio CELT gives 0x04, and lower-case
  // codec names set no bit: TLS with THER gives 0x03, CELT with THER gives 0x06.
  for (const Case& t : {Case{true, "AACP", "THER", 0x03}, Case{false, "CELT", "AVC1", 0x04},
                        Case{false, "AACP", "ther", 0x00}, Case{false, "celt", "AVC1", 0x00},
                        Case{false, "CELT", "THER", 0x06}}) {
    SCOPED_TRACE(std::string(t.audio) + "/" + t.video);
    const ClientHandle other = client_new(&platform);
    Json::Value scenario;
    // A TLS start has nothing to talk to: the server ends the connection after its reply.
    if (t.ssl) scenario["after_script"] = "close";
    peer = PeerProcess::sessionServer(scenario);
    ASSERT_TRUE(client_connect(other, "127.0.0.1", peer->port(), "t"));
    // With TLS requested, the handshake fails once the server closes after its reply, so success
    // is expected only without TLS.
    EXPECT_EQ(client_handshake(other, 1536, 2048, t.ssl, t.audio, t.video), !t.ssl);
    const Json::Value shake = peer->waitForEvent("handshake");
    EXPECT_EQ(shake["type"].asInt(), 'i');
    EXPECT_EQ(shake["version"].asInt(), 4);
    EXPECT_EQ(shake["flags"].asInt(), t.flags);
    EXPECT_EQ(shake["width"].asInt(), 1536);
    EXPECT_EQ(shake["height"].asInt(), 2048);
    EXPECT_EQ(shake["description_json"]["appInfo"]["audio_codec"].asString(), t.audio);
    EXPECT_EQ(shake["description_json"]["appInfo"]["video_codec"].asString(), t.video);
    client_destroy(other);
  }
}

TEST_F(ClientSession, HandshakeDescriptionIsThePeersOwnRendering) {
  // The name mixes quotes, a backslash, non-ASCII UTF-8 bytes and a tab, all of which must survive
  // the description so that the server parses the same string back.
  platform.deviceName = "Anna's \"iPhone\" \\ caf\xc3\xa9 \xe2\x9c\x93\t/";
  platform.os = "iPhone OS 4.3";
  platform.prod = "farview";
  platform.version = "2.0.1";
  HookRecorder::instance().clear();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(connectTo(Json::Value(Json::objectValue)));
  // Taken before the handshake, so the last-send stamp can be shown to be no earlier.
  const uint64_t before = steadyMicroseconds();
  EXPECT_TRUE(handshake(false, "AACP", "AVC1"));
  const std::string out = testing::internal::GetCapturedStdout();
  const Json::Value shake = peer->waitForEvent("handshake");
  EXPECT_TRUE(shake["problems"].empty()) << shake["problems"];
  const std::string description = shake["description"].asString();
  // The server's copy must equal describeClient's output byte for byte.
  EXPECT_EQ(description, describeClient(platform, "AACP", "AVC1"));

  const Json::Value& json = shake["description_json"];
  EXPECT_EQ(json["deviceInfo"]["name"].asString(), platform.deviceName);
  EXPECT_EQ(json["deviceInfo"]["os"].asString(), platform.os);
  EXPECT_EQ(json["deviceInfo"]["manufacturer"].asString(), platform.manufacturer);
  EXPECT_EQ(json["deviceInfo"]["model"].asString(), platform.model);
  EXPECT_EQ(json["deviceInfo"]["width"], Json::Value(platform.screenWidth));
  EXPECT_EQ(json["deviceInfo"]["height"], Json::Value(platform.screenHeight));
  EXPECT_EQ(json["appInfo"]["sdkVersion"].asString(), "1.1.0");
  EXPECT_EQ(json["appInfo"]["prod"].asString(), "farview");
  EXPECT_EQ(json["appInfo"]["version"].asString(), "2.0.1");

  // The handshake counts as input just sent, and the view is refreshed once.
  EXPECT_GE(record().lastSend.load(), before);
  EXPECT_TRUE(record().inputActive);
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 1u);
  // The description reaches no log.
  EXPECT_EQ(out.find("deviceInfo"), std::string::npos);
  for (const std::string& line : hookLogLines()) EXPECT_EQ(line.find("deviceInfo"), std::string::npos);
}

TEST_F(ClientSession, HandshakeReplySetsOrKeepsTheHostDisplaySize) {
  struct Case {
    const char* reply;
    int width;
    int height;
  };
  // The login sets 1920 x 1080, but the handshake reply replaces it; an unusable reply falls back
  // to the requested 800 x 600, not to the login's size.
  for (const Case& t : {Case{R"({"hostInfo":{"displayWidth":"1024","displayHeight":"768"}})", 1024, 768},
                        Case{"{}", 800, 600}, Case{"[1,2,3]", 800, 600}}) {
    SCOPED_TRACE(t.reply);
    const ClientHandle other = client_new(&platform);
    Json::Value scenario;
    scenario["display"] = displayOf(1920, 1080);
    scenario["reply"] = t.reply;
    peer = PeerProcess::sessionServer(scenario);
    ASSERT_TRUE(client_connect(other, "127.0.0.1", peer->port(), "t"));
    EXPECT_EQ(client_host_display_width(other), 1920);
    EXPECT_TRUE(client_handshake(other, 800, 600, false, "AACP", "AVC1"));
    EXPECT_EQ(client_host_display_width(other), t.width);
    EXPECT_EQ(client_host_display_height(other), t.height);
    client_destroy(other);
  }
}

TEST_F(ClientSession, HandshakeReplyOf255BytesIsReadAnd256Fails) {
  for (size_t size : {size_t{255}, size_t{256}}) {
    SCOPED_TRACE(size);
    const ClientHandle other = client_new(&platform);
    Json::Value scenario;
    // A JSON object of exactly `size` characters.
    const std::string head = R"({"hostInfo":{"displayWidth":"1024","displayHeight":"768"},"pad":")";
    // The padding string is sized so the whole object is exactly size characters; the 2 covers the
    // closing quote and brace.
    scenario["reply"] = head + std::string(size - head.size() - 2, 'p') + "\"}";
    ASSERT_EQ(scenario["reply"].asString().size(), size);
    peer = PeerProcess::sessionServer(scenario);
    ASSERT_TRUE(client_connect(other, "127.0.0.1", peer->port(), "t"));
    HookRecorder::instance().clear();
    testing::internal::CaptureStdout();
    const bool ok = client_handshake(other, 800, 600, false, "AACP", "AVC1");
    const std::string out = testing::internal::GetCapturedStdout();
    // Whether the handshake succeeds or fails, it refreshes the view exactly once.
    EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, other), 1u);
    if (size == 255) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(client_host_display_width(other), 1024);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_FALSE(ok);
      // A reply over 255 bytes fails the handshake and closes the socket.
      EXPECT_FALSE(Client::from(other).socket.isOpen());
      EXPECT_EQ(out, "Handshake failed after timeout\n");
      EXPECT_EQ(hookLogLines(), std::vector<std::string>{"Handshake failed after timeout"});
      // The cause is named: not a closed connection, a reply longer than the client reads.
      EXPECT_EQ(std::string(client_start_failure(other)),
                "handshake: the session server's reply is longer than the client accepts (256 bytes; at most 255)");
    }
    client_destroy(other);
  }
}

TEST_F(ClientSession, HandshakeFailsWhenTheServerEndsTheConnection) {
  Json::Value scenario;
  scenario["reply_hex"] = "05";  // a reply cut short
  scenario["after_script"] = "close";
  ASSERT_TRUE(connectTo(scenario));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(handshake());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Handshake failed after timeout\n");
  EXPECT_EQ(std::string(client_start_failure(client)), "handshake: the session server closed the connection");
}

TEST_F(ClientSession, DescriptionTooLongForTheLengthFieldIsNotSent) {
  // The model alone is 70000 bytes; the connect still succeeds and leaves the failure text empty.
  platform.model = std::string(70000, 'm');
  ASSERT_TRUE(connectTo(Json::Value(Json::objectValue)));
  EXPECT_STREQ(client_start_failure(client), "");
  HookRecorder::instance().clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(handshake());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 1u);
  // Destroying the client ends the session, so the server's event list is complete when checked
  // below.
  client_destroy(client);
  client = nullptr;
  // The server read no handshake: the next thing it saw was the "stop" command.
  EXPECT_FALSE(peer->waitForEvent("done").isNull());
  EXPECT_TRUE(peer->events("handshake").empty());
}

TEST_F(ClientSession, DestroyOfAConnectedClientSendsStop) {
  ASSERT_TRUE(connectTo(Json::Value(Json::objectValue)));
  ASSERT_TRUE(handshake());
  HookRecorder::instance().clear();
  client_destroy(client);
  // The handle is kept only as a key for counting hook calls after the client is gone.
  const ClientHandle destroyed = client;
  client = nullptr;
  const Json::Value stop = peer->waitForMessage("c");
  EXPECT_EQ(stop["text"].asString(), "stop");
  // The stop command is the type byte 'c', a count of 5 for the four letters plus the terminating
  // zero, then the text and that zero.
  EXPECT_EQ(fromHex(stop["hex"].asString()), (std::vector<uint8_t>{'c', 0x05, 's', 't', 'o', 'p', 0x00}));
  EXPECT_EQ(peer->waitForEvent("closed")["reason"].asString(), "eof");
  EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped, destroyed), 1u);
  // No message other than stop reached the server.
  EXPECT_EQ(peer->events("message").size(), 1u);
}

TEST_F(ClientSession, DestroyAfterAFailedConnectSendsNothing) {
  Json::Value scenario;
  // A one-byte login reply followed by the end of the connection makes the connect fail.
  scenario["login_reply_hex"] = "00";
  scenario["end_after"] = "login";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(connectTo(scenario));
  testing::internal::GetCapturedStdout();
  HookRecorder::instance().clear();
  client_destroy(client);
  client = nullptr;
  EXPECT_FALSE(peer->waitForEvent("done").isNull());
  // After a failed connect, destroy sends no stop and makes no hook call.
  EXPECT_TRUE(peer->events("message").empty());
  EXPECT_TRUE(HookRecorder::instance().calls().empty());
}

// The reply's parse on its own: whatever the server sends, the size is usable and nothing throws.
TEST(HandshakeReply, UnusableMembersFallBackToTheRequestedSize) {
  struct Case {
    const char* reply;
    int width;
    int height;
  };
  // Only string members count: each is read as an integer after a leading space or plus sign,
  // ignoring trailing text, and kept only from 1 to 16384. Each side falls back to the requested
  // value on its own, so a lone width of 1024 gives 1024 x 600. Non-objects, broken JSON and deep
  // nesting all fall back.
  const Case cases[] = {
      {R"({"hostInfo":{"displayWidth":"1024","displayHeight":"768"}})", 1024, 768},
      {"{}", 800, 600},
      {R"({"hostInfo":{"displayWidth":1024}})", 800, 600},
      {R"({"hostInfo":{"displayWidth":"1024"}})", 1024, 600},
      {R"({"hostInfo":{"displayWidth":" 640px","displayHeight":"+480"}})", 640, 480},
      {R"({"hostInfo":{"displayWidth":"0","displayHeight":"16385"}})", 800, 600},
      {R"({"hostInfo":{"displayWidth":"16384","displayHeight":"1"}})", 16384, 1},
      {R"({"hostInfo":{"displayWidth":"-5","displayHeight":"99999999999999999999"}})", 800, 600},
      {R"({"hostInfo":{"displayWidth":"wide","displayHeight":null}})", 800, 600},
      {R"({"hostInfo":[1024,768]})", 800, 600},
      {R"({"hostInfo":"1024x768"})", 800, 600},
      {"[1,2]", 800, 600},
      {"\"text\"", 800, 600},
      {"42", 800, 600},
      {"null", 800, 600},
      {"not json", 800, 600},
      {"", 800, 600},
      {"{\"hostInfo\":{\"displayWidth\":\"1024\"", 800, 600},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", 800, 600},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.reply);
    const HostDisplaySize size = hostDisplaySizeFromReply(t.reply, 800, 600);
    EXPECT_EQ(size.width, t.width);
    EXPECT_EQ(size.height, t.height);
  }
  // A requested size of 0 x 0 stays 0 x 0; the geometry code guards against it.
  const HostDisplaySize none = hostDisplaySizeFromReply("{}", 0, 0);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
}

TEST(LoginReply, SidesOutsideTheUsableRangeAreUnknown) {
  struct Case {
    uint32_t side;
    int kept;
  };
  // Sides from 1 to 16384 are kept; every other value, 0 and those of 0x80000000 and above
  // included, becomes 0 for unknown.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{1024, 1024}, Case{16384, 16384}, Case{16385, 0},
                        Case{0x7FFFFFFF, 0}, Case{0x80000000, 0}, Case{0xFFFFFFFF, 0}}) {
    EXPECT_EQ(loginDisplaySide(c.side), c.kept) << c.side;
  }
}

TEST_F(ClientSession, ALoginReplyOfAnUnusableSizeConnectsWithTheSizeUnknown) {
  Json::Value scenario;
  // Each side is judged alone: the unusable width becomes 0 while the height of 768 is kept.
  scenario["display"] = displayOf(70000, 768);
  ASSERT_TRUE(connectTo(scenario));
  EXPECT_EQ(client_host_display_width(client), 0);
  EXPECT_EQ(client_host_display_height(client), 768);
}

}  // namespace
