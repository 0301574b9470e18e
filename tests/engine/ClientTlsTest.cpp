// The session start with TLS: login and handshake in clear, then TLS on the same connection, against
// the Python session server with certificates made at test time.

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::CertKind;
using farview::test::fromHex;
using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::PeerProcess;
using farview::test::testCertificates;

// Each byte becomes two lowercase hex digits, high half first, so the scenario JSON can carry any
// bytes as text; a newline byte (10) gives "0a".
std::string hexOf(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Reading each byte as unsigned char keeps bytes above 127 positive, so c >> 4 stays within 0 to
  // 15 and indexes the digit table.
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Each test starts with a new client on the recording test platform and the test CA installed; a
// test that destroys the client sets the handle to null so neither the loops nor TearDown use a
// destroyed client.
class ClientTls : public testing::Test {
 protected:
  void SetUp() override {
    // Recorded hook calls are cleared so that a count such as the RefreshView check below sees
    // only this test's calls.
    HookRecorder::instance().clear();
    client = client_new(&platform);
    // An ASSERT in SetUp ends the test at once, since every case here needs the CA to check the
    // server's leaf certificate.
    ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
  }
  void TearDown() override {
    // Tests that already destroyed the client left the handle null, so a client is destroyed only
    // once.
    if (client != nullptr) client_destroy(client);
  }

  // Gives the test the Client object behind the C handle, so it can look at socket state and read
  // through the client's reader.
  Client& record() { return Client::from(client); }

  // A session server that switches to TLS with a certificate of that kind.
  static Json::Value scenarioWith(CertKind kind) {
    Json::Value scenario;
    scenario["tls"]["cert"] = testCertificates().leafCert(kind);
    scenario["tls"]["key"] = testCertificates().leafKey(kind);
    return scenario;
  }

  // Logs in and shakes hands asking for TLS, as the connection does.
  bool startSession(const Json::Value& scenario, const char* host = "localhost") {
    // Each call starts a new server process for the scenario; assigning to peer releases any
    // earlier peer object.
    peer = PeerProcess::sessionServer(scenario);
    // Login first, then the handshake at 800 by 600 with TLS asked for; if login fails, the
    // handshake is not tried and the result is false.
    return client_connect(client, host, peer->port(), "token-123") &&
           client_handshake(client, 800, 600, true, "AACP", "AVC1");
  }

  farview::test::TestPlatform platform;
  ClientHandle client = nullptr;
  std::unique_ptr<PeerProcess> peer;
};

TEST_F(ClientTls, LoginHandshakeThenTlsBothWays) {
  // A host name and an IP literal each run the whole check, so the good leaf certificate must be
  // accepted for both.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    // The previous pass destroyed its client to watch "stop" arrive, so each later pass builds and
    // configures a new one.
    if (client == nullptr) {
      client = client_new(&platform);
      ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
    }
    Json::Value scenario = scenarioWith(CertKind::Good);
    // The display size comes as strings in the reply; the checks below expect them read as 1280
    // and 720.
    scenario["reply"] = R"({"hostInfo":{"displayWidth":"1280","displayHeight":"720"}})";
    scenario["script"][0]["send"]["kind"] = "raw";
    // Six bytes that the server sends after TLS starts, including 0x7f, 0x80 and 0xff, to be read
    // back unchanged through TLS.
    scenario["script"][0]["send"]["hex"] = "0102037f80ff";
    ASSERT_TRUE(startSession(scenario, host));
    EXPECT_TRUE(record().socket.isSslStarted());
    EXPECT_EQ(client_host_display_width(client), 1280);
    EXPECT_EQ(client_host_display_height(client), 720);
    // Bit 0 of the handshake flags is what the server sees as the TLS request; the clear session
    // test expects it to be 0.
    EXPECT_EQ(peer->waitForEvent("handshake")["flags"].asInt() & 1, 1);
    EXPECT_TRUE(peer->waitForEvent("tls")["ok"].asBool());

    // Server to client through TLS.
    unsigned char bytes[6] = {};
    // Reads exactly six bytes through the client's reader; a socket error code of 0 afterwards
    // shows the read ended without error.
    record().reader->serializeBytes(sizeof bytes, bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), fromHex("0102037f80ff"));
    EXPECT_EQ(record().socket.getErrorCode(), 0);

    // Client to server through TLS: destroying a connected client sends the command "stop".
    client_destroy(client);
    client = nullptr;
    // Destroying the connected client must send "stop" over TLS; the server reports the text it
    // received.
    const Json::Value stop = peer->waitForMessage("c");
    EXPECT_EQ(stop["text"].asString(), "stop") << stop.toStyledString();
  }
}

TEST_F(ClientTls, RefusedCertificateFailsTheSessionStart) {
  // Every refused kind gets its own client and server, because each pass destroys its client at
  // the end.
  for (CertKind kind : {CertKind::WrongHost, CertKind::Expired, CertKind::SelfSigned, CertKind::UnknownCa}) {
    SCOPED_TRACE(static_cast<int>(kind));
    if (client == nullptr) {
      client = client_new(&platform);
      ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
    }
    // Cleared for each pass, so the RefreshView count below counts only this start attempt.
    HookRecorder::instance().clear();
    // Stderr is captured around the start so the SSL_connect log line can be found.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startSession(scenarioWith(kind)));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("SSL_connect() certificate refused"), std::string::npos) << errors;
    const std::string failure = client_start_failure(client);
    // A certificate for the wrong host has its own message; the other three kinds share one prefix
    // followed by a reason.
    EXPECT_TRUE(failure.starts_with(kind == CertKind::WrongHost
                                        ? "TLS: the session server's certificate is not valid for this host"
                                        : "TLS: the session server's certificate was refused: "))
        << failure;
    EXPECT_FALSE(record().socket.isOpen());
    EXPECT_FALSE(record().socket.isSslStarted());
    // The failed start must refresh this client's view exactly once.
    EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView, client), 1u);
    EXPECT_FALSE(peer->waitForEvent("tls")["ok"].asBool());

    // Nothing reaches the server afterwards, not even the closing "stop".
    client_destroy(client);
    client = nullptr;
    peer->waitForEvent("done");
    // The server got no message at all, so a client whose TLS start failed does not send "stop"
    // when destroyed.
    EXPECT_TRUE(peer->events("message").empty());
  }
}

TEST_F(ClientTls, ClearBytesAfterTheReplyAreNeverTakenAsTls) {
  Json::Value scenario = scenarioWith(CertKind::Good);
  // The server sends a plain HTTP response in clear after its reply; the client's TLS start must
  // fail on it as a protocol error and not read it as TLS.
  scenario["clear_after_reply_hex"] = hexOf("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(startSession(scenario));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("SSL_connect() protocol error"), std::string::npos) << errors;
  EXPECT_FALSE(record().socket.isOpen());
  EXPECT_FALSE(record().socket.isSslStarted());
  // The server confirms it sent the clear bytes, so the failure above came from them.
  EXPECT_TRUE(peer->waitForEvent("clear_after_reply").isObject());
}

TEST_F(ClientTls, WithoutTheFlagTheSessionStaysClear) {
  peer = PeerProcess::sessionServer(scenarioWith(CertKind::Good));
  ASSERT_TRUE(client_connect(client, "localhost", peer->port(), "token-123"));
  // false: no TLS is asked for, so the session stays in clear.
  ASSERT_TRUE(client_handshake(client, 800, 600, false, "AACP", "AVC1"));
  EXPECT_FALSE(record().socket.isSslStarted());
  EXPECT_EQ(peer->waitForEvent("handshake")["flags"].asInt() & 1, 0);
  client_destroy(client);
  client = nullptr;
  EXPECT_EQ(peer->waitForMessage("c")["text"].asString(), "stop");
  // The server never started TLS, and the "stop" above arrived in clear.
  EXPECT_TRUE(peer->events("tls").empty());
}

}  // namespace
