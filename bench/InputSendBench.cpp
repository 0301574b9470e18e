// The cost of sending one input event (a mouse event: 29 bytes gathered by the writing archive, then
// one socket write) against one bare write of the same 29 bytes: over plain TCP against a raw `send`,
// and over TLS against a bare `SSL_write` on a connection of its own, in interleaved rounds. Every
// connection is drained by a thread of its own at the far end. Options: --rounds N (default 15),
// --sends N a round (default 20000).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Interleaved.h"
#include "engine/session/client.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;
using farview::test::CertKind;
using farview::test::LoopbackListener;
using farview::test::LoopbackPeer;

// The same bytes as one mouse event.
const uint8_t kMessage[29] = {'m', 0, 0, 1, 0, 0, 0, 1, 44, 0, 0, 0, 0, 0, 0, 0, 1};

SSL_CTX* serverContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    const auto& certs = farview::test::testCertificates();
    if (SSL_CTX_use_certificate_chain_file(c, certs.leafCert(CertKind::Good).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(c, certs.leafKey(CertKind::Good).c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "no server certificate\n");
      std::exit(1);
    }
    return c;
  }();
  return context;
}

// Reads and drops everything until the other end closes; over TLS when `tls` is given.
void drain(int fd, SSL* tls) {
  std::vector<uint8_t> scratch(1 << 16);
  for (;;) {
    const int n = tls != nullptr ? SSL_read(tls, scratch.data(), int(scratch.size()))
                                 : int(::recv(fd, scratch.data(), scratch.size(), 0));
    if (n <= 0 && (tls != nullptr || n == 0 || errno != EINTR)) return;
  }
}

// Starts TLS on the peer's connection when asked, then drains it.
void serve(const LoopbackPeer& peer, bool tls) {
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(serverContext());
    SSL_set_fd(ssl, peer.descriptor());
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  drain(peer.descriptor(), ssl);
  SSL_free(ssl);
}

// The far end of a session, enough for the client to log in and shake hands (and start TLS when
// asked); then it drains.
void playSession(LoopbackListener& listener, bool tls) {
  LoopbackPeer peer = listener.accept();
  const Bytes tokenLength = peer.receive(1);
  if (tokenLength.size() != 1) return;
  peer.receive(tokenLength[0]);
  peer.send(Bytes{0, 0, 4, 0, 0, 0, 3, 0});  // host display 1024 x 768
  const Bytes header = peer.receive(4);      // type, version, length of the whole handshake
  if (header.size() != 4) return;
  peer.receive(static_cast<size_t>((header[2] << 8) | header[3]) - 4);
  peer.send(Bytes{3, '{', '}', 0});
  serve(peer, tls);
}

// The far end of a bare connection: TLS at once when asked, then it drains.
void playBare(LoopbackListener& listener, bool tls) {
  serve(listener.accept(), tls);
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "no loopback connection\n");
    std::exit(1);
  }
  return fd;
}

// Nanoseconds a send over `sends` calls.
double timed(int sends, const std::function<void()>& send) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < sends; ++i) send();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / sends;
}

void compare(bool tls, int rounds, int sends) {
  // The session client, logged in (and over TLS when asked).
  LoopbackListener sessionListener;
  std::thread session([&] { playSession(sessionListener, tls); });
  farview::test::TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  client_set_ca_file(client, farview::test::testCertificates().caCert.c_str());
  if (!client_connect(client, "localhost", sessionListener.port(), "token") ||
      !client_handshake(client, 800, 600, tls, "AACP", "AVC1")) {
    std::fprintf(stderr, "no session\n");
    std::exit(1);
  }
  // The bare connection.
  LoopbackListener bareListener;
  std::thread bare([&] { playBare(bareListener, tls); });
  const int fd = connectLoopback(bareListener.port());
  SSL_CTX* clientContext = nullptr;
  SSL* ssl = nullptr;
  if (tls) {
    clientContext = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(clientContext, farview::test::testCertificates().caCert.c_str(), nullptr);
    SSL_CTX_set_verify(clientContext, SSL_VERIFY_PEER, nullptr);
    ssl = SSL_new(clientContext);
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set1_host(ssl, "localhost");
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1) {
      std::fprintf(stderr, "no bare TLS connection\n");
      std::exit(1);
    }
  }

  int x = 0;
  auto project = [&] { return timed(sends, [&] { client_mouse_event(client, ++x & 1023, 300, 0, 1, 0); }); };
  auto reference = [&] {
    return tls ? timed(sends, [&] { SSL_write(ssl, kMessage, sizeof kMessage); })
               : timed(sends, [&] { (void)::send(fd, kMessage, sizeof kMessage, MSG_NOSIGNAL); });
  };
  farview::bench::compareInterleaved(tls ? "input event send over TLS / bare SSL_write"
                                         : "input event send over TCP / raw send",
                                     "ns/send", rounds, project, reference);

  // Destroying the client closes its socket, which ends its drain; so does the bare shutdown.
  client_destroy(client);
  session.join();
  if (ssl != nullptr) SSL_shutdown(ssl);
  ::shutdown(fd, SHUT_RDWR);
  bare.join();
  SSL_free(ssl);
  SSL_CTX_free(clientContext);
  ::close(fd);
  farview::test::HookRecorder::instance().clear();
}

}  // namespace

int main(int argc, char** argv) {
  farview::test::ignoreSigpipe();
  const int rounds = int(farview::bench::option(argc, argv, "rounds", 15));
  const int sends = int(farview::bench::option(argc, argv, "sends", 20000));
  compare(false, rounds, sends);
  compare(true, rounds, sends);
  return 0;
}
