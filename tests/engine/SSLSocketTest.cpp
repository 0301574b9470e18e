// The TLS socket against real TLS servers (`openssl s_server`) with certificates made at test time.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/SSLSocket.h"
#include "tests/support/Loopback.h"
#include "tests/support/OpenSslServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/ThreadProbe.h"
#include "tests/support/Wait.h"

namespace {

using farview::test::CertKind;
using farview::test::currentThreadId;
using farview::test::KernelWait;
using farview::test::OpenSslServer;
using farview::test::testCertificates;
using farview::test::waitUntil;
using namespace std::chrono_literals;

constexpr unsigned FIVE_SECONDS = 5000000;

// Connects to the server and starts TLS as the session does: with the receive time-out in force.
bool connectAndStart(hearth::SSLSocket& socket, const char* host, int port, bool trustTestCa = true) {
  if (trustTestCa && !socket.setCaFile(testCertificates().caCert.c_str())) return false;
  if (!socket.connect(host, port, true, 0)) return false;
  socket.setReceiveTimeout(FIVE_SECONDS);
  const bool started = socket.startSsl();
  socket.setReceiveTimeout(0);
  return started;
}

std::string readText(hearth::SSLSocket& socket, size_t length) {
  std::string text(length, '\0');
  const int got = socket.read(reinterpret_cast<hearth::byte*>(text.data()), static_cast<int>(length));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void writeText(hearth::SSLSocket& socket, const std::string& text) {
  socket.write(reinterpret_cast<const hearth::byte*>(text.data()), static_cast<int>(text.size()));
}

// Waits until the thread is parked in poll: a read waiting for data, or a write waiting for room.
bool waitUntilParked(pid_t thread) {
  return waitUntil([thread] { return farview::test::isBlockedIn(thread, KernelWait::Poll); }, 20s);
}

// TLS running between a socket and a fresh s_server that serves the good certificate.
struct RunningTls {
  explicit RunningTls(std::vector<std::string> serverArgs = {})
      : server(testCertificates().leafCert(CertKind::Good), testCertificates().leafKey(CertKind::Good),
               std::move(serverArgs)),
        started(connectAndStart(socket, "localhost", server.port())) {}

  OpenSslServer server;
  hearth::SSLSocket socket;
  bool started;
};

// A thread that reads 16 bytes from the socket, which the test ends by closing the socket.
class ReadingThread {
 public:
  explicit ReadingThread(hearth::SSLSocket& socket)
      : m_socket(socket), m_thread([this] {
          m_id.set_value(currentThreadId());
          hearth::byte buffer[16];
          m_result = m_socket.read(buffer, sizeof buffer);
        }) {}
  ~ReadingThread() {
    if (m_thread.joinable()) {
      m_socket.close();
      m_thread.join();
    }
  }

  // Waits until the read waits in poll.
  bool parked() { return waitUntilParked(m_idFuture.get()); }
  // The read's result, once it ended.
  int result() {
    m_thread.join();
    return m_result;
  }

 private:
  hearth::SSLSocket& m_socket;
  std::promise<pid_t> m_id;
  std::future<pid_t> m_idFuture = m_id.get_future();
  int m_result = 0;
  std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------------

TEST(SSLSocket, StartsOnlyWithATrustedChainForTheHost) {
  struct Case {
    CertKind kind;
    const char* host;
    bool trustTestCa;
    bool starts;
    long verifyError;  // the TLS error a refusal reports
  };
  const Case cases[] = {
      {CertKind::Good, "localhost", true, true, X509_V_OK},
      {CertKind::Good, "127.0.0.1", true, true, X509_V_OK},
      {CertKind::Good, "localhost", false, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {CertKind::WrongHost, "localhost", true, false, X509_V_ERR_HOSTNAME_MISMATCH},
      {CertKind::WrongHost, "127.0.0.1", true, false, X509_V_ERR_IP_ADDRESS_MISMATCH},
      {CertKind::Expired, "localhost", true, false, X509_V_ERR_CERT_HAS_EXPIRED},
      {CertKind::SelfSigned, "localhost", true, false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {CertKind::UnknownCa, "localhost", true, false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "certificate " << static_cast<int>(c.kind) << " host " << c.host
                                    << " trust " << c.trustTestCa);
    OpenSslServer server(testCertificates().leafCert(c.kind), testCertificates().leafKey(c.kind));
    ASSERT_TRUE(server.listening());
    hearth::SSLSocket socket;
    testing::internal::CaptureStderr();
    const bool started = connectAndStart(socket, c.host, server.port(), c.trustTestCa);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(socket.isSslStarted(), c.starts);
    EXPECT_EQ(socket.isOpen(), c.starts);
    if (c.starts) {
      EXPECT_EQ(errors, "");
      writeText(socket, "hello from the client\n");
      EXPECT_TRUE(server.waitForOutput("hello from the client\n"));
      ASSERT_TRUE(server.send("hello from the server\n"));
      EXPECT_EQ(readText(socket, 22), "hello from the server\n");
      EXPECT_EQ(socket.getErrorCode(), 0);
    } else {
      EXPECT_EQ(socket.getSslError(), c.verifyError);
      EXPECT_NE(errors.find("SSL_connect() certificate refused: "), std::string::npos) << errors;
      // Nothing goes through a refused socket.
      writeText(socket, "secret\n");
      EXPECT_EQ(readText(socket, 1), "");
      EXPECT_EQ(server.output().find("secret"), std::string::npos);
    }
  }
}

TEST(SSLSocket, SecondStartKeepsTheRunningSession) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);
  // A second handshake on the running session would break the stream; the data shows it did not run.
  EXPECT_TRUE(tls.socket.startSsl());
  writeText(tls.socket, "still the first session\n");
  EXPECT_TRUE(tls.server.waitForOutput("still the first session\n"));
  ASSERT_TRUE(tls.server.send("and back again\n"));
  EXPECT_EQ(readText(tls.socket, 15), "and back again\n");
}

TEST(SSLSocket, PlainUntilStartedAndRefusesWhatIsNotTls) {
  farview::test::ignoreSigpipe();
  farview::test::LoopbackListener listener;
  hearth::SSLSocket socket;
  ASSERT_TRUE(socket.connect("127.0.0.1", listener.port(), true, 0));
  farview::test::LoopbackPeer peer = listener.accept();
  ASSERT_TRUE(peer.valid());

  // Before TLS, bytes travel as they are.
  writeText(socket, "clear");
  EXPECT_EQ(peer.receive(5), farview::test::Bytes({'c', 'l', 'e', 'a', 'r'}));
  peer.send(std::string("reply"));
  EXPECT_EQ(readText(socket, 5), "reply");

  // A peer that answers the client hello in clear is refused, and the socket closed.
  peer.send(std::string("this is not a TLS record at all\n"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(socket.startSsl());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("SSL_connect() protocol error"), std::string::npos) << errors;
  EXPECT_FALSE(socket.isOpen());
  EXPECT_FALSE(socket.isSslStarted());
  EXPECT_EQ(socket.getSslError(), SSL_ERROR_SSL);
}

TEST(SSLSocket, HandshakeWithASilentServerEndsAtTheReceiveTimeOut) {
  farview::test::LoopbackListener listener;
  hearth::SSLSocket socket;
  ASSERT_TRUE(socket.setCaFile(testCertificates().caCert.c_str()));
  ASSERT_TRUE(socket.connect("localhost", listener.port(), true, 0));
  farview::test::LoopbackPeer peer = listener.accept();
  socket.setReceiveTimeout(200000);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(socket.startSsl());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SSL_connect() timed out.\n");
  EXPECT_FALSE(socket.isOpen());
  EXPECT_EQ(socket.getSslError(), SSL_ERROR_WANT_READ);
}

TEST(SSLSocket, CaFileThatCannotBeLoadedIsRefused) {
  hearth::SSLSocket socket;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(socket.setCaFile("/nonexistent/ca.pem"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ssl CA file not loaded /nonexistent/ca.pem\n");
}

TEST(SSLSocket, CloseEndsABlockedRead) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);
  testing::internal::CaptureStderr();
  ReadingThread reader(tls.socket);
  ASSERT_TRUE(reader.parked());
  tls.socket.close();
  EXPECT_EQ(reader.result(), -1);
  // Our own close is the expected end of the stream: no line for it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tls.socket.getErrorCode(), 1);
  EXPECT_EQ(tls.socket.getSslError(), SSL_ERROR_SYSCALL);
  EXPECT_FALSE(tls.socket.isSslStarted());
  EXPECT_FALSE(tls.socket.isOpen());
}

TEST(SSLSocket, WriteToAServerThatStopsReadingGivesUpAfterTheStallBound) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);
  tls.server.freeze();
  tls.socket.setSendStallTimeout(300ms);
  // Far more than the two ends' socket buffers hold.
  const std::string data(16 << 20, 'x');
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  writeText(tls.socket, data);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string errors = testing::internal::GetCapturedStderr();
  tls.server.thaw();
  EXPECT_GE(took, 300ms);
  EXPECT_EQ(tls.socket.getErrorCode(), 2);
  EXPECT_EQ(tls.socket.getSslError(), SSL_ERROR_SYSCALL);
  EXPECT_NE(errors.find("SSL_write() I/O error 110."), std::string::npos) << errors;
  // The part-written record stream is out of step: the descriptor is shut down.
  EXPECT_FALSE(tls.socket.isOpen());
}

TEST(SSLSocket, RecordsKeptWhileTheSocketIsFullLeaveWholeAndInOrder) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);
  // One message of numbered lines, far more than the two ends' socket buffers hold, to a server that
  // reads nothing until the writer waits for room: most of its records are kept and sent later.
  std::string message;
  for (int n = 0; message.size() < (8u << 20); ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "line %07d\n", n);
    message += line;
  }
  tls.server.freeze();
  std::promise<pid_t> writerId;
  std::thread writer([&] {
    writerId.set_value(currentThreadId());
    writeText(tls.socket, message);
    writeText(tls.socket, "the end\n");
  });
  ASSERT_TRUE(waitUntilParked(writerId.get_future().get()));
  tls.server.thaw();
  writer.join();
  EXPECT_EQ(tls.socket.getErrorCode(), 0);
  ASSERT_TRUE(tls.server.waitForOutput("the end\n", 20s));
  const std::string output = tls.server.output();
  const size_t start = output.find("line 0000000\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_TRUE(output.compare(start, message.size() + 8, message + "the end\n") == 0);
}

TEST(SSLSocket, PeerCloseNotifyEndsTheRead) {
  // In -rev mode the server echoes lines reversed and answers "CLOSE" with a close_notify.
  RunningTls tls({"-rev"});
  ASSERT_TRUE(tls.started);
  writeText(tls.socket, "olleh\n");
  EXPECT_EQ(readText(tls.socket, 6), "hello\n");
  writeText(tls.socket, "CLOSE\n");
  testing::internal::CaptureStderr();
  hearth::byte buffer[4];
  EXPECT_EQ(tls.socket.read(buffer, sizeof buffer), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SSL_read() connection closed.\n");
  EXPECT_EQ(tls.socket.getErrorCode(), 1);
  EXPECT_EQ(tls.socket.getSslError(), SSL_ERROR_ZERO_RETURN);
  // The failure leaves TLS running until the owner closes the socket.
  EXPECT_TRUE(tls.socket.isSslStarted());
  tls.socket.close();
  EXPECT_FALSE(tls.socket.isSslStarted());
}

// ---------------------------------------------------------------------------------------------------

std::string serverLine(int n) {
  char head[32];
  std::snprintf(head, sizeof head, "s2c %05d ", n);
  return head + std::string(180 + n % 50, static_cast<char>('a' + n % 26)) + "\n";
}

std::string clientLine(int n) {
  char head[32];
  std::snprintf(head, sizeof head, "c2s %06d ", n);
  return head + std::string(60 + n % 90, static_cast<char>('A' + n % 26)) + "\n";
}

TEST(TlsThreads, ReaderAndWriterRunTogetherWhileTheServerUpdatesKeys) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);
  OpenSslServer& server = tls.server;
  hearth::SSLSocket& socket = tls.socket;

  constexpr int ROUNDS = 40;
  constexpr int MIN_CLIENT_LINES = 1000;
  constexpr int MAX_CLIENT_LINES = 8000;
  std::mutex mutex;
  int linesRead = 0;  // guarded by mutex
  bool readFailed = false;
  std::atomic<bool> roundsDone{false};
  std::atomic<int> linesWritten{0};

  std::thread reader([&] {
    for (int n = 0; n < ROUNDS; ++n) {
      const std::string expected = serverLine(n);
      const bool same = readText(socket, expected.size()) == expected;
      std::lock_guard lock(mutex);
      readFailed = readFailed || !same;
      ++linesRead;
      farview::test::wakeWaiters();
    }
  });
  std::thread writer([&] {
    for (int n = 0; (!roundsDone.load() || n < MIN_CLIENT_LINES) && n < MAX_CLIENT_LINES; ++n) {
      writeText(socket, clientLine(n));
      linesWritten.store(n + 1);
    }
  });

  for (int n = 0; n < ROUNDS; ++n) {
    ASSERT_TRUE(server.send(serverLine(n)));
    ASSERT_TRUE(waitUntil(
        [&] {
          std::lock_guard lock(mutex);
          return linesRead > n;
        },
        20s))
        << "round " << n;
    // The line reached the client, so the server reads the command alone; the next line follows
    // the KeyUpdate.
    ASSERT_TRUE(server.forceKeyUpdate()) << "round " << n;
  }
  roundsDone.store(true);
  reader.join();
  writer.join();
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(socket.getErrorCode(), 0);

  // Every client line reached the server whole and in order, and every key update was made.
  const int written = linesWritten.load();
  ASSERT_TRUE(server.waitForOutput(clientLine(written - 1), 20s));
  socket.close();
  ASSERT_TRUE(server.waitUntilEnded());
  std::istringstream output(server.output());
  std::string line;
  int next = 0;
  int keyUpdates = 0;
  bool inOrder = true;
  while (std::getline(output, line)) {
    keyUpdates += line == "SSL_do_handshake -> 1";
    if (line.rfind("c2s ", 0) != 0) continue;
    inOrder = inOrder && line + "\n" == clientLine(next);
    ++next;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, written);
  EXPECT_EQ(keyUpdates, ROUNDS);
}

TEST(TlsThreads, StateQueriesAndCloseNeverWaitForAParkedReaderOrWriter) {
  RunningTls tls;
  ASSERT_TRUE(tls.started);

  // The reader parks in poll for data that never comes; the writer fills the socket of a server
  // that no longer reads, and parks in poll for room.
  ReadingThread reader(tls.socket);
  tls.server.freeze();
  std::promise<pid_t> writerId;
  std::thread writer([&] {
    writerId.set_value(currentThreadId());
    const std::string chunk(64 * 1024, 'x');
    while (tls.socket.isOpen() && tls.socket.getErrorCode() == 0) {
      writeText(tls.socket, chunk);
    }
  });
  const bool parked = reader.parked() && waitUntilParked(writerId.get_future().get());

  auto queries = std::async(std::launch::async,
                            [&] { return tls.socket.isSslStarted() && tls.socket.getSslError() == 0; });
  const bool answered = queries.wait_for(10s) == std::future_status::ready;
  // close ends both waits at once.
  tls.socket.close();
  writer.join();
  tls.server.thaw();
  EXPECT_TRUE(parked);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(queries.get());
  EXPECT_EQ(reader.result(), -1);
  EXPECT_NE(tls.socket.getErrorCode(), 0);
  EXPECT_FALSE(tls.socket.isSslStarted());
}

}  // namespace
