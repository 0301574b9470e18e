// Arbitrary login replies, through a socket pair, into the session client's login read: the two
// numbers of the host display size. A reply of eight bytes or more is read whole (what follows is the
// next message's), a shorter one fails; the sides kept are always 0 or inside 1..MAX_HOST_DISPLAY_SIDE.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/session/Client.h"
#include "engine/session/ClientHandshake.h"
#include "engine/session/ClientLogin.h"
#include "tests/fuzz/ServerBytes.h"
#include "tests/support/TestPlatform.h"

namespace {

farview::test::TestPlatform* g_platform = nullptr;
Client* g_client = nullptr;

bool usableSide(int side) { return side >= 0 && side <= MAX_HOST_DISPLAY_SIDE; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  g_platform = new farview::test::TestPlatform();
  g_client = new Client(g_platform);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) return -1;
  farview::fuzz::ServerBytes server(data, size);
  Client& client = *g_client;
  client.socket.adopt(server.clientEnd);
  const bool read = readLoginReply(client);
  if (read != (size >= 8)) std::abort();
  if (!usableSide(client.hostDisplayWidth) || !usableSide(client.hostDisplayHeight)) std::abort();
  client.socket.close();
  return 0;
}
