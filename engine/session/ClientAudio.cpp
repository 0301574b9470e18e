#include "engine/session/ClientAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/platform/Clock.h"
#include "engine/platform/SteadyClock.h"
#include "engine/platform/hooks.h"
#include "engine/session/Client.h"
#include "engine/session/ClientLog.h"

namespace {

AudioPacketNode* makeNode(const unsigned char* payload, int length) {
  void* memory = std::malloc(sizeof(AudioPacketNode) + static_cast<size_t>(length));
  if (memory == nullptr) return nullptr;
  auto* node = new (memory) AudioPacketNode{nullptr, length};
  if (length > 0) std::memcpy(node->payload(), payload, static_cast<size_t>(length));
  return node;
}

void freeNodes(AudioPacketNode* node) {
  while (node != nullptr) {
    AudioPacketNode* next = node->next;
    std::free(node);
    node = next;
  }
}

// Takes the oldest packet off the queue, which keeps at least one; a set cursor stays at the head.
// Returns the node, unlinked, for the caller to free. audioMutex held.
AudioPacketNode* unlinkHead(Client& client) {
  AudioPacketNode* head = client.audioHead;
  client.audioHead = head->next;
  if (client.audioCursor != nullptr) client.audioCursor = client.audioHead;
  --client.audioCount;
  client.audioBytes -= static_cast<size_t>(head->length);
  head->next = nullptr;
  return head;
}

}  // namespace

int audioTrimTarget(int maxQueuedPackets) { return static_cast<int>(std::ceil(0.25f * maxQueuedPackets)); }

void createAudioStream(Client& client, const unsigned char* header, int length) {
  if (client.audioStream != Tessera::Platform::INVALID_HANDLE) {
    clientLog(client, "Audio configuration ignored: the session's stream exists");
    return;
  }
  client.audioStream = client.platform->audioCreateStream(header, length, &client);
}

void appendAudioPacket(Client& client, const unsigned char* payload, int length) {
  AudioPacketNode* node = makeNode(payload, length);
  if (node == nullptr) {
    clientLog(client, "Audio packet of %d bytes dropped: out of memory", length);
    return;
  }
  AudioPacketNode* dropped = nullptr;
  bool wasEmpty = false;
  {
    std::lock_guard<std::mutex> lock(client.audioMutex);
    wasEmpty = client.audioTail == nullptr;
    if (wasEmpty) {
      client.audioHead = node;
    } else {
      client.audioTail->next = node;
    }
    client.audioTail = node;
    ++client.audioCount;
    client.audioBytes += static_cast<size_t>(length);
    // Nothing pulls fast enough: the oldest packets go unplayed, the newest stays.
    while ((client.audioCount > MAX_QUEUED_AUDIO_PACKETS || client.audioBytes > MAX_QUEUED_AUDIO_BYTES) &&
           client.audioHead != client.audioTail) {
      AudioPacketNode* oldest = unlinkHead(client);
      oldest->next = dropped;
      dropped = oldest;
    }
    if (client.audioCount >= AUDIO_PRIMING_COUNT && client.audioCursor == nullptr) {
      client.audioCursor = client.audioHead;
    }
  }
  freeNodes(dropped);

  // The queue is empty only before the session's first packet.
  if (wasEmpty && !client.platform->audioPlayStream(client.audioStream)) {
    platform_server_message(client.handle(), reinterpret_cast<const unsigned char*>(AUDIO_ALERT),
                            AUDIO_ALERT_LENGTH);
  }
  client.lastAudioReceipt = static_cast<uint64_t>(now_in_microseconds());
  client.lastAudioSteadyReceipt = steadyMicroseconds();
}

void freeAudioQueue(Client& client) {
  AudioPacketNode* nodes = nullptr;
  {
    std::lock_guard<std::mutex> lock(client.audioMutex);
    nodes = client.audioHead;
    client.audioHead = client.audioTail = client.audioCursor = nullptr;
    client.audioCount = 0;
    client.audioBytes = 0;
  }
  freeNodes(nodes);
}

void Client::nextPacket(void* buffer, int* size) {
  const int capacity = *size;
  *size = 0;
  if (capacity <= 0) return;  // nothing can be written: no packet is taken
  AudioPacketNode* handedOut = nullptr;
  {
    std::lock_guard<std::mutex> lock(audioMutex);
    // Not primed yet, or only the newest packet left: it waits for a successor.
    if (audioCursor == nullptr || audioCursor == audioTail) return;
    const int copied = std::min(audioCursor->length, capacity);
    std::memcpy(buffer, audioCursor->payload(), static_cast<size_t>(copied));
    *size = copied;

    const bool active = inputActive;
    const int maximum = platform->audioMaxQueuedPackets(audioStream);
    // The packet just handed out goes first; under a backlog or while the user gives input, the
    // oldest waiting packets follow it unplayed down to the trimming target.
    AudioPacketNode** last = &handedOut;
    const bool trim = audioCount > maximum || active;
    const int target = audioTrimTarget(maximum);
    do {
      *last = unlinkHead(*this);
      last = &(*last)->next;
    } while (trim && audioCount > target && audioCursor != audioTail);
  }
  // Freed outside the lock; nothing here waits for anything but the mutex.
  freeNodes(handedOut);
}
