#pragma once
// Engine tests of a running session, with the recorded hooks: the Python session server
// (tests/peers/session_server.py) plays a script of server messages after the handshake, and the
// session client under test logs in, shakes hands and starts its receive thread against it. The
// builders below write the script's steps.
// Threads: the test thread; the hooks are recorded from the session's threads.

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/Client.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestPlatform.h"

namespace farview::test {

using Bytes = std::vector<uint8_t>;

// Server messages: the kinds of the peer's wire module ("server_message", "audio_packet",
// "audio_config", "codec_config", "picture") with a payload, any type number with a payload, and a
// keep-alive.
Json::Value serverMessage(const std::string& kind, const Bytes& payload);
Json::Value typedMessage(int type, const Bytes& payload);
Json::Value keepAlive(uint64_t timestamp);
// The same message announcing `length` payload bytes instead of its own.
Json::Value announcing(Json::Value message, uint64_t length);

// Script steps.
Json::Value sendStep(const Json::Value& message);
Json::Value sendManyStep(const std::vector<Json::Value>& messages);
Json::Value closeStep();

std::string toHex(const Bytes& bytes);
Bytes bytesOf(const std::string& text);

class SessionFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts a session server that plays the script after the handshake (more scenario entries may be
  // given), then makes the client, logs in and shakes hands (switching to TLS when `tls` is set),
  // clears the hook record, and starts the receive thread when asked.
  void startSession(const Json::Value& script, bool start = true,
                    Json::Value scenario = Json::Value(Json::objectValue));
  // Waits for the server message hook to have delivered these bytes (a marker sent last).
  bool waitForServerMessage(const Bytes& bytes);
  Client& record() { return Client::from(client); }

  TestPlatform platform;
  bool tls = false;
  ClientHandle client = nullptr;
  std::unique_ptr<PeerProcess> peer;
};

}  // namespace farview::test
