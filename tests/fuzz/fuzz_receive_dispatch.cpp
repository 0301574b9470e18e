// Arbitrary bytes from the server, through a socket pair, into the session client's receive loop:
// every message type, any announced length, cut anywhere. The loop must end at the end of the
// stream (or earlier, at a refused length) with one clean-up, without a crash, a hang or a leak.
// Keep-alive answers go back to the peer end, which never reads them. No video decoder is made
// (fuzz_receive_video drives one), so video-path messages are read and dropped.
// One client serves every input, readied for each as a new session would find it, except that its
// packet buffer keeps the size the largest payload so far gave it, as it does from message to message
// in one session: growing it anew for every input (up to the largest length the client takes) would
// cost the sanitizers more than all the rest of an input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/session/Client.h"
#include "engine/session/ClientReceive.h"
#include "engine/session/Packet.h"
#include "tests/fuzz/ServerBytes.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

farview::test::TestPlatform* g_platform = nullptr;
Client* g_client = nullptr;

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
  g_client = new Client(g_platform);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > farview::fuzz::LARGEST_SERVER_INPUT) return -1;
  farview::fuzz::ServerBytes server(data, size);
  Client& client = *g_client;
  client.socket.adopt(server.clientEnd);
  client.connected = true;
  receiveUntilStopped(client);
  // One clean-up ended it, and nothing grew past its bounds.
  if (client.connected || client.stop || client.audioHead != nullptr ||
      client.audioStream != Tessera::Platform::INVALID_HANDLE ||
      client.packetBufferCapacity > static_cast<int>(Packet::MAX_PAYLOAD_LENGTH)) {
    std::abort();
  }
  farview::test::HookRecorder::instance().clear();
  return 0;
}
