// The cost of sending one input event (a mouse event: 29 bytes gathered by the writing archive, then
// one socket write) against one raw write of the same 29 bytes on a loopback TCP socket. Each socket
// is drained by a thread of its own at the far end. The ratio of the two is printed at the end.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/RatioReporter.h"
#include "engine/session/client.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;
using farview::test::LoopbackListener;
using farview::test::LoopbackPeer;

// Reads and drops everything until the other end closes.
void drain(const LoopbackPeer& peer) {
  std::vector<uint8_t> scratch(1 << 16);
  for (;;) {
    const ssize_t n = ::recv(peer.descriptor(), scratch.data(), scratch.size(), 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

// The far end of a session, enough for the client to log in and shake hands; then it drains.
void playSession(LoopbackListener& listener) {
  LoopbackPeer peer = listener.accept();
  const Bytes tokenLength = peer.receive(1);
  if (tokenLength.size() != 1) return;
  peer.receive(tokenLength[0]);
  peer.send(Bytes{0, 0, 4, 0, 0, 0, 3, 0});  // host display 1024 x 768
  const Bytes header = peer.receive(4);      // type, version, length of the whole handshake
  if (header.size() != 4) return;
  peer.receive(static_cast<size_t>((header[2] << 8) | header[3]) - 4);
  peer.send(Bytes{3, '{', '}', 0});
  drain(peer);
}

void inputEventSend(benchmark::State& state) {
  LoopbackListener listener;
  std::thread server([&] { playSession(listener); });
  farview::test::TestPlatform platform;
  const ClientHandle client = client_new(&platform);
  if (!client_connect(client, "127.0.0.1", listener.port(), "token") ||
      !client_handshake(client, 800, 600, false, "AACP", "AVC1")) {
    state.SkipWithError("no session");
  } else {
    int x = 0;
    for (auto _ : state) client_mouse_event(client, ++x & 1023, 300, 0, 1, 0);
  }
  // Destroying the client closes the socket, which ends the drain.
  client_destroy(client);
  server.join();
  // The session's hooks were recorded; nothing here needs them.
  farview::test::HookRecorder::instance().clear();
}

void rawWrite(benchmark::State& state) {
  LoopbackListener listener;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(listener.port()));
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("no connection");
    ::close(fd);
    return;
  }
  LoopbackPeer peer = listener.accept();
  std::thread drainer([&] { drain(peer); });
  // The same bytes as one mouse event.
  uint8_t message[29] = {'m', 0, 0, 1, 0, 0, 0, 1, 44, 0, 0, 0, 0, 0, 0, 0, 1};
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, message, sizeof message));
  ::shutdown(fd, SHUT_RDWR);
  drainer.join();
  ::close(fd);
}

BENCHMARK(inputEventSend);
BENCHMARK(rawWrite);

}  // namespace

int main(int argc, char** argv) {
  farview::test::ignoreSigpipe();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  farview::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("input event send / raw write of the same bytes", "inputEventSend", "rawWrite");
  benchmark::Shutdown();
  return 0;
}
