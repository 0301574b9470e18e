/*
 * Builds JSON messages and script steps for the session server and runs the fixture's session.
 * SetUp and TearDown empty the hook record. startSession starts the peer, connects, shakes hands,
 * and clears the record again before starting. waitForServerMessage waits on the recorder for the
 * given bytes.
 */
#include "tests/support/hooks/SessionFixture.h"

#include <cstdio>

#include "engine/session/client.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/hooks/HookRecorder.h"

namespace farview::test {

Json::Value serverMessage(const std::string& kind, const Bytes& payload) {
  Json::Value message;
  message["kind"] = kind;
  // Payloads go as two lowercase hex digits per byte, so {0x0a, 0xff} becomes "0aff".
  message["hex"] = toHex(payload);
  return message;
}

Json::Value typedMessage(int type, const Bytes& payload) {
  // A message of a numbered type uses the kind "other" and carries the number in "type".
  Json::Value message = serverMessage("other", payload);
  message["type"] = type;
  return message;
}

Json::Value keepAlive(uint64_t timestamp) {
  Json::Value message;
  message["kind"] = "keep_alive";
  message["timestamp"] = Json::UInt64(timestamp);
  return message;
}

Json::Value announcing(Json::Value message, uint64_t length) {
  // Sets "length" but leaves the payload as it is, so the announced size and the actual size can
  // differ.
  message["length"] = Json::UInt64(length);
  return message;
}

Json::Value sendStep(const Json::Value& message) {
  Json::Value step;
  step["send"] = message;
  return step;
}

Json::Value sendManyStep(const std::vector<Json::Value>& messages) {
  Json::Value step;
  Json::Value& list = step["send_many"] = Json::Value(Json::arrayValue);
  for (const Json::Value& message : messages) list.append(message);
  return step;
}

Json::Value closeStep() {
  Json::Value step;
  step["close"] = true;
  return step;
}

std::string toHex(const Bytes& bytes) {
  std::string hex;
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

void SessionFixture::SetUp() { HookRecorder::instance().clear(); }

void SessionFixture::TearDown() {
  // The client is destroyed before the record is cleared, so any hook call made while it goes is
  // cleared with the rest.
  if (client != nullptr) client_destroy(client);
  client = nullptr;
  HookRecorder::instance().clear();
}

void SessionFixture::startSession(const Json::Value& script, bool start, Json::Value scenario) {
  // A null script becomes an empty array, so the server always receives a "script" list.
  scenario["script"] = script.isNull() ? Json::Value(Json::arrayValue) : script;
  if (tls) {
    scenario["tls"]["cert"] = testCertificates().leafCert(CertKind::Good);
    scenario["tls"]["key"] = testCertificates().leafKey(CertKind::Good);
  }
  peer = PeerProcess::sessionServer(scenario);
  client = client_new(&platform);
  if (tls) {
    // On failure, ASSERT_TRUE returns from this function, so the record is not cleared and the
    // client is not started.
    ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
  }
  ASSERT_TRUE(client_connect(client, "127.0.0.1", peer->port(), "token"));
  ASSERT_TRUE(client_handshake(client, 800, 600, tls, "AACP", "AVC1"));
  // The record starts with the session's own hooks.
  HookRecorder::instance().clear();
  if (start) client_start(client);
}

bool SessionFixture::waitForServerMessage(const Bytes& bytes) {
  return HookRecorder::instance().waitFor([&](const std::vector<HookCall>& calls) {
    for (const HookCall& call : calls) {
      // Matching on the client keeps messages from another session from counting.
      if (call.kind == HookCall::ServerMessage && call.client == client && call.bytes == bytes) return true;
    }
    return false;
  });
}

}  // namespace farview::test
