#include "engine/session/ClientStop.h"

#include <mutex>

#include "engine/platform/Base.h"
#include "engine/platform/hooks.h"
#include "engine/session/Client.h"
#include "engine/session/ClientAudio.h"
#include "engine/session/client.h"

void disconnect(Client& client) {
  if (!client.connected) return;
  std::lock_guard<std::recursive_mutex> lock(client.recursiveMutex);
  // Tested again under the lock: the receive thread's clean-up may have run while this call waited.
  if (!client.connected) return;
  if (client.receiveThread) {
    client.stop = true;
    client.socket.close();
  } else {
    cleanUpSession(client);
  }
}

void cleanUpSession(Client& client) {
  std::lock_guard<std::recursive_mutex> lock(client.recursiveMutex);
  // The thread is no longer running the session; whoever holds it (client_destroy, client_start)
  // waits for its end.
  if (client.receiveThread) client.endedThread = std::move(client.receiveThread);
  client.stop = false;
  // The stream goes before its packets: once audioDestroyStream returns, nextPacket is not called
  // again, so the render thread is never inside the queue while it is freed.
  const unsigned stream = client.audioStream.exchange(Tessera::Platform::INVALID_HANDLE);
  if (stream != Tessera::Platform::INVALID_HANDLE) client.platform->audioDestroyStream(stream);
  client.connected = false;
  {
    // Deleting the decoder halts and joins its thread. The display mutex is released before the
    // audio mutex is taken.
    std::lock_guard<std::mutex> display(client.displayMutex);
    client.videoDecoder.reset();
  }
  freeAudioQueue(client);
  client.inputActive = false;
  platform_client_stopped(client.handle());
}

void client_stop(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  disconnect(Client::from(handle));
}
