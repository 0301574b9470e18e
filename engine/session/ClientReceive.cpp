#include "engine/session/ClientReceive.h"

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <mutex>
#include <thread>

#include "engine/platform/Base.h"
#include "engine/platform/Clock.h"
#include "engine/platform/RealTimePriority.h"
#include "engine/platform/SteadyClock.h"
#include "engine/platform/hooks.h"
#include "engine/session/Client.h"
#include "engine/session/ClientAudio.h"
#include "engine/session/ClientLog.h"
#include "engine/session/ClientStop.h"
#include "engine/session/ClientVideo.h"
#include "engine/session/Packet.h"
#include "engine/session/client.h"

namespace {

// Whoever drops the receive thread's handle last waits for the thread: client_start or
// client_destroy, after the thread's clean-up has kept the handle as the client's ended thread.
// Should the thread itself drop it last (a client destroyed from one of its own hooks), it lets
// itself go.
struct ReceiveThreadDeleter {
  void operator()(std::thread* thread) const {
    if (thread->joinable()) {
      if (thread->get_id() == std::this_thread::get_id()) {
        thread->detach();
      } else {
        thread->join();
      }
    }
    delete thread;
  }
};

// A read failed: the session ends. The log lines are left out when a stop was asked for, which is
// what broke the read.
void takeFailurePath(Client& client) {
  if (!client.stop.exchange(true)) {
    clientLog(client, "socket error is %d", client.socket.getErrorCode());
    if (client.socket.isSslStarted()) clientLog(client, "socket ssl error is %d", client.socket.getSslError());
  }
  platform_connection_failed(client.handle());
}

void answerKeepAlive(Client& client, uint64_t serverTimestamp) {
  uint8_t type = 'p';
  hearth::AsyncWriteSocketArchive& writer = *client.writer;
  writer.lock();
  writer.serializeU8(&type);
  writer.serializeU64(&serverTimestamp);
  writer.unlock();
  ++client.keepAlivesAnswered;
}

// Reads messages until one takes the video path, a read fails, or a stop is asked for.
void receivePass(Client& client) {
  client.refreshStamp = static_cast<uint64_t>(now_in_microseconds());
  client.inputActive = isInputActive(steadyMicroseconds(), client.lastSend);

  while (!client.stop) {
    Packet packet;
    packet.payload = client.packetBuffer;
    packet.payloadLength = static_cast<uint32_t>(client.packetBufferCapacity);
    packet.owner = &client;
    if (!packet.serialize(*client.reader)) {
      // Nothing of the payload was read: the stream is out of step and the session ends.
      clientLog(client, "Server message of %u bytes refused", static_cast<unsigned>(packet.payloadLength));
      client.socket.close();
    }
    if (client.socket.getErrorCode() != 0 || !client.socket.isOpen()) {
      takeFailurePath(client);
      return;
    }
    client.lastReceipt = steadyMicroseconds();

    // Payload lengths are at most Packet::MAX_PAYLOAD_LENGTH here, so they fit an int.
    const int length = static_cast<int>(packet.payloadLength);
    switch (packet.type) {
      case Packet::AUDIO_PACKET:
        appendAudioPacket(client, packet.payload, length);
        continue;
      case Packet::AUDIO_CONFIGURATION:
        createAudioStream(client, packet.payload, length);
        continue;
      case Packet::SERVER_MESSAGE:
        platform_server_message(client.handle(), packet.payload, length);
        continue;
      case Packet::KEEP_ALIVE:
        answerKeepAlive(client, packet.serverTimestamp);
        break;
      default:
        break;
    }
    // The video path, keep-alives included: the decoder acts on the types it knows. It ends the pass.
    if (client.videoDecoder) decodeVideoPacket(*client.videoDecoder, packet);
    return;
  }
}

void receiveThreadMain(Client* client) {
  pthread_setname_np(pthread_self(), "session-receive");
  // Refused without the privilege; the thread then runs at its default scheduling.
  Tessera::setRoundRobinPriority(sched_get_priority_max(SCHED_RR) - 1);
  receiveUntilStopped(*client);
}

}  // namespace

bool isInputActive(uint64_t now, uint64_t lastSend) { return now - lastSend < INPUT_ACTIVE_INTERVAL_US; }

void receiveMessages(Client& client) {
  while (!client.stop) receivePass(client);
}

void receiveUntilStopped(Client& client) {
  receiveMessages(client);
  cleanUpSession(client);
}

void client_start(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  std::lock_guard<std::recursive_mutex> lock(client.recursiveMutex);
  TESSERA_ASSERT(!client.receiveThread);
  // The previous session's thread has cleaned up; it is waited for before the next one starts.
  client.endedThread.reset();
  // Stored under the lock the thread's clean-up takes, so the thread never finds its handle unset.
  client.receiveThread = std::shared_ptr<std::thread>(new std::thread(receiveThreadMain, &client),
                                                      ReceiveThreadDeleter{});
}

bool client_is_running(ClientHandle handle) {
  if (handle == nullptr) return false;
  Client& client = Client::from(handle);
  std::lock_guard<std::recursive_mutex> lock(client.recursiveMutex);
  return client.receiveThread != nullptr;
}

bool client_is_server_alive(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  if (!client.firstFrameShown) return true;
  // The receipt is loaded before the clock is read, so a message received meanwhile never makes the
  // unsigned difference wrap.
  const uint64_t lastReceipt = client.lastReceipt;
  const uint64_t silence = steadyMicroseconds() - lastReceipt;
  return static_cast<double>(silence) / 1e6 < client.serverSilenceLimit;
}

void client_set_server_silence_limit(ClientHandle handle, double seconds) {
  TESSERA_ASSERT_CLIENT(handle);
  Client::from(handle).serverSilenceLimit = seconds > 0 ? seconds : SERVER_SILENCE_LIMIT_S;
}

double client_seconds_since_last_message(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  Client& client = Client::from(handle);
  const uint64_t lastReceipt = client.lastReceipt;
  return static_cast<double>(steadyMicroseconds() - lastReceipt) / 1e6;
}

uint64_t client_keepalives_answered(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).keepAlivesAnswered;
}

uint64_t client_last_audio_ts(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).lastAudioReceipt;
}

uint64_t client_last_audio_steady_us(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).lastAudioSteadyReceipt;
}
