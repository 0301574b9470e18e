#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"
#include "tests/support/hooks/SessionFixture.h"

namespace {

using namespace farview::test;

// The server closes each session right after the handshake while the client stops it from two
// threads: whichever wins, the session is cleaned up exactly once, and a stop after the clean-up does
// nothing. In clear and over TLS.
TEST(ReceiveThreads, StopRacingAServerCloseStopsEachSessionOnce) {
  constexpr int SESSIONS = 20;
  TestPlatform platform;
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "clear");
    Json::Value scenario;
    scenario["connections"] = SESSIONS;
    scenario["script"].append(closeStep());
    if (tls) {
      scenario["tls"]["cert"] = testCertificates().leafCert(CertKind::Good);
      scenario["tls"]["key"] = testCertificates().leafKey(CertKind::Good);
    }
    const std::unique_ptr<PeerProcess> peer = PeerProcess::sessionServer(scenario);

    for (int i = 0; i < SESSIONS; ++i) {
      SCOPED_TRACE(i);
      HookRecorder::instance().clear();
      ClientHandle client = client_new(&platform);
      ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
      ASSERT_TRUE(client_connect(client, "127.0.0.1", peer->port(), "token"));
      ASSERT_TRUE(client_handshake(client, 800, 600, tls, "AACP", "AVC1"));
      client_start(client);
      // Stops land before, during and after the thread's own failure and clean-up.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50 * (i % 20));
      while (std::chrono::steady_clock::now() < until) {
      }
      std::thread other([client] { client_stop(client); });
      client_stop(client);
      other.join();
      ASSERT_TRUE(HookRecorder::instance().waitForCount(HookCall::ClientStopped, 1));
      client_stop(client);
      EXPECT_FALSE(client_is_running(client));
      client_destroy(client);
      EXPECT_EQ(HookRecorder::instance().count(HookCall::ClientStopped), 1u);
      EXPECT_LE(HookRecorder::instance().count(HookCall::ConnectionFailed), 1u);
    }
  }
}

}  // namespace
