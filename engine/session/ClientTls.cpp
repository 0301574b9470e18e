// The trust of the session's TLS: the system's default roots, plus a CA file the caller may give.

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"

bool client_set_ca_file(ClientHandle handle, const char* path) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).socket.setCaFile(path);
}
