// The process's one TLS client context: made once, from any thread, with the default trust store
// loaded once and a CA file loaded once per file, shared by every session, each of which still
// verifies its own server.

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/ssl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/SSLSocket.h"
#include "engine/io/TlsClientContext.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::CertKind;
using farview::test::HookRecorder;
using farview::test::PeerProcess;
using farview::test::testCertificates;
using hearth::TlsClientContext;

TEST(TlsClientContext, TwoHundredSessionsInARowLoadTheTrustStoreOnce) {
  constexpr int SESSIONS = 200;
  Json::Value scenario;
  scenario["tls"]["cert"] = testCertificates().leafCert(CertKind::Good);
  scenario["tls"]["key"] = testCertificates().leafKey(CertKind::Good);
  scenario["connections"] = SESSIONS;
  const std::unique_ptr<PeerProcess> peer = PeerProcess::sessionServer(scenario);
  farview::test::TestPlatform platform;
  const unsigned caFileLoadsBefore = TlsClientContext::caFileLoads();
  for (int i = 0; i < SESSIONS; ++i) {
    SCOPED_TRACE(i);
    HookRecorder::instance().clear();
    ClientHandle client = client_new(&platform);
    ASSERT_TRUE(client_set_ca_file(client, testCertificates().caCert.c_str()));
    const bool started = client_connect(client, "localhost", peer->port(), "token-123") &&
                         client_handshake(client, 800, 600, true, "AACP", "AVC1");
    const bool verified = Client::from(client).socket.isSslStarted();
    client_destroy(client);
    ASSERT_TRUE(started);
    ASSERT_TRUE(verified);
  }
  // Every session verified its server with the trust loaded by the first.
  EXPECT_EQ(TlsClientContext::defaultTrustLoads(), 1u);
  EXPECT_LE(TlsClientContext::caFileLoads() - caFileLoadsBefore, 1u);
}

TEST(TlsClientContext, ACaFileIsLoadedAgainOnlyWhenItChanged) {
  farview::test::ScratchDir scratch;
  const std::string path = scratch.file("ca.pem");
  std::filesystem::copy_file(testCertificates().caCert, path);
  const unsigned before = TlsClientContext::caFileLoads();
  for (int i = 0; i < 3; ++i) {
    hearth::SSLSocket socket;
    EXPECT_TRUE(socket.setCaFile(path.c_str()));
  }
  EXPECT_EQ(TlsClientContext::caFileLoads(), before + 1);

  // Another file under the same name (a test CA made again) is read again.
  std::filesystem::remove(path);
  std::filesystem::copy_file(testCertificates().caCert, path);
  std::ofstream(path, std::ios::app) << "\n";
  hearth::SSLSocket socket;
  EXPECT_TRUE(socket.setCaFile(path.c_str()));
  EXPECT_EQ(TlsClientContext::caFileLoads(), before + 2);
  EXPECT_EQ(TlsClientContext::defaultTrustLoads(), 1u);
}

TEST(TlsClientContextThreads, MadeOnceWhenManyThreadsNeedItAtOnce) {
  constexpr int THREADS = 8;
  const std::string caFile = testCertificates().caCert;
  const unsigned caFileLoadsBefore = TlsClientContext::caFileLoads();
  std::atomic<int> ready{0};
  std::vector<SSL_CTX*> contexts(THREADS, nullptr);
  std::vector<char> loaded(THREADS, 0);  // not vector<bool>: each thread writes its own element
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready < THREADS) std::this_thread::yield();
      // Half ask for the context, half for a CA file's store, which needs the context first.
      if (t % 2 == 0) {
        contexts[t] = TlsClientContext::shared();
      } else {
        hearth::SSLSocket socket;
        loaded[t] = socket.setCaFile(caFile.c_str());
        contexts[t] = TlsClientContext::shared();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_NE(contexts[t], nullptr) << t;
    EXPECT_EQ(contexts[t], contexts[0]) << t;
    if (t % 2 == 1) {
      EXPECT_TRUE(loaded[t]) << t;
    }
  }
  EXPECT_EQ(TlsClientContext::defaultTrustLoads(), 1u);
  EXPECT_LE(TlsClientContext::caFileLoads() - caFileLoadsBefore, 1u);
}

}  // namespace
