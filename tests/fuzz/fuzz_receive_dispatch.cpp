// Arbitrary bytes from the server, through a socket pair, into the session client's receive loop:
// every message type, any announced length, cut anywhere. The loop must end at the end of the
// stream (or earlier, at a refused length) with one clean-up, without a crash, a hang or a leak.
// Keep-alive answers go back to the peer end, which never reads them. No video decoder is made (its
// thread would cost more than the rest of an input; it has a fuzz target of its own), so video-path
// messages are read and dropped.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/session/Client.h"
#include "engine/session/ClientReceive.h"
#include "engine/session/Packet.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

// Larger inputs add nothing but time; they and their answers must fit the pair's buffers, since one
// thread writes everything before the loop reads.
constexpr size_t LARGEST_INPUT = 64 * 1024;
constexpr int PAIR_BUFFER = 1 << 20;

farview::test::TestPlatform* g_platform = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The client's log lines go to standard output; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  g_platform = new farview::test::TestPlatform();
  // Streams are made for two-byte headers and play, so audio is queued as in a real session.
  g_platform->onAudioCreate = [](const void*, int length, Tessera::PlatformAudioStreamDataSource*) {
    return length == 2 ? 1u : Tessera::Platform::INVALID_HANDLE;
  };
  g_platform->onAudioPlay = [](unsigned stream) { return stream != Tessera::Platform::INVALID_HANDLE; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > LARGEST_INPUT) return -1;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  for (int end : pair) {
    ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &PAIR_BUFFER, sizeof PAIR_BUFFER);
    ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &PAIR_BUFFER, sizeof PAIR_BUFFER);
  }
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    sent += static_cast<size_t>(n);
  }
  ::shutdown(pair[1], SHUT_WR);

  Client client(g_platform);
  client.socket.adopt(pair[0]);
  client.connected = true;
  receiveUntilStopped(client);
  // One clean-up ended it, and nothing grew past its bounds.
  if (client.connected || client.audioHead != nullptr ||
      client.packetBufferCapacity > static_cast<int>(Packet::MAX_PAYLOAD_LENGTH)) {
    std::abort();
  }
  ::close(pair[1]);
  farview::test::HookRecorder::instance().clear();
  return 0;
}
