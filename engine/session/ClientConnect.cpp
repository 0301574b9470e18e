// The session client's object and login: make, destroy, user data, TCP connect, token and host
// display size. Threads: the main thread (client_get_user_data also on the hooks' threads).

#include <sched.h>

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/ClientHandshake.h"
#include "engine/session/ClientLog.h"
#include "engine/session/ClientLogin.h"
#include "engine/session/ClientSend.h"
#include "engine/session/ClientStartFailure.h"
#include "engine/session/ClientStop.h"
#include "engine/session/client.h"

namespace {

// The caller's thread was meant to run round-robin real-time at the minimum priority less two. No
// such priority exists on Linux (the system refuses it), and the main thread must never run real-time,
// so the request is logged as refused and the thread keeps its scheduling.
void keepCallerScheduling(Client& client) {
  const int priority = sched_get_priority_min(SCHED_RR) - 2;
  clientLog(client, "Round-robin priority %d refused; the calling thread keeps its scheduling", priority);
}

}  // namespace

int loginDisplaySide(uint32_t side) {
  return side >= 1 && side <= static_cast<uint32_t>(MAX_HOST_DISPLAY_SIDE) ? static_cast<int>(side) : 0;
}

bool readLoginReply(Client& client) {
  hearth::SocketArchive& reader = *client.reader;
  uint32_t width = 0;
  uint32_t height = 0;
  reader.beginRecord(nullptr);
  reader.serializeU32(&width);
  reader.serializeU32(&height);
  reader.endRecord(nullptr);
  // The sides are numbers from the network: the view's geometry never sees one it cannot use.
  client.hostDisplayWidth = loginDisplaySide(width);
  client.hostDisplayHeight = loginDisplaySide(height);
  return client.socket.isOpen() && client.socket.getErrorCode() == 0;
}

ClientHandle client_new(Tessera::Platform* platform) {
  Client* client = new Client(platform);
  keepCallerScheduling(*client);
  return client->handle();
}

void client_destroy(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client* client = &Client::from(handle);
  if (client->connected) sendCommand(*client, "stop");

  std::shared_ptr<std::thread> receiveThread;
  {
    std::lock_guard<std::recursive_mutex> lock(client->recursiveMutex);
    receiveThread = client->receiveThread;
    // A running thread is told to stop and cleans up on its own; a client that never started is
    // cleaned up here, on the calling thread.
    disconnect(*client);
  }
  if (receiveThread && receiveThread->joinable()) receiveThread->join();
  receiveThread.reset();
  // A thread that stopped on its own earlier is still waited for.
  std::shared_ptr<std::thread> endedThread;
  {
    std::lock_guard<std::recursive_mutex> lock(client->recursiveMutex);
    endedThread = std::move(client->endedThread);
  }
  endedThread.reset();

  // The decoder (if any is left), the archives, the packet buffer and the socket go with the object.
  delete client;
}

bool client_exists(ClientHandle handle) { return handle != nullptr; }

void client_set_user_data(ClientHandle handle, void* userData) {
  TESSERA_ASSERT_CLIENT(handle);
  Client::from(handle).userData = userData;
}

void* client_get_user_data(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).userData;
}

bool client_connect(ClientHandle handle, const char* host, int port, const char* token) {
  TESSERA_ASSERT_CLIENT(handle);
  TESSERA_ASSERT(host != nullptr && token != nullptr);
  Client& client = Client::from(handle);
  // A client connects once; a second connect would drop a live session under its decoder.
  if (client.connected) return false;

  clearStartFailure(client);
  client.firstFrameShown = false;
  client.writer->reset();
  if (!client.socket.connect(host, port, true, 0)) {
    noteConnectFailure(client, host, port);
    return false;
  }

  hearth::AsyncWriteSocketArchive& writer = *client.writer;
  writer.lock();
  writer.serializeString(const_cast<char*>(token), 0);
  writer.unlock();

  client.socket.setReceiveTimeout(Client::SESSION_START_TIMEOUT_US);
  const bool replied = readLoginReply(client);
  client.socket.setReceiveTimeout(0);

  if (replied) {
    client.connected = true;
    return true;
  }
  noteReadFailure(client, "login");
  clientLog(client, "Connection failed after timeout");
  return false;
}

int client_host_display_width(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).hostDisplayWidth;
}

int client_host_display_height(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).hostDisplayHeight;
}
