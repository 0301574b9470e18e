#include "engine/session/ClientReset.h"

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"

void client_reset(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(!client_is_running(handle));
  client_stop(handle);
  // The clean-up of a client that never started leaves its socket open; closing it also drops TLS,
  // so the next connect starts plain on a fresh descriptor.
  Client::from(handle).socket.close();
}
