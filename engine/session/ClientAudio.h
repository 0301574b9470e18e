#pragma once
// The session's audio: the stream the platform plays, and the queue of compressed packets between
// the receive thread, which appends, and the audio render thread, which pulls (Client::nextPacket).
//
// The queue holds back the first packets until AUDIO_PRIMING_COUNT are there, never hands out the
// newest packet (it waits for a successor), and cuts a backlog down to the trimming target when it
// outgrows the platform's maximum or while the user gives input. Memory stays bounded whatever the
// server sends: past MAX_QUEUED_AUDIO_PACKETS packets or MAX_QUEUED_AUDIO_BYTES bytes the oldest
// packets are dropped on append. While a stream plays, trimming keeps the queue far below both; they
// bite only when nothing pulls (no stream, a stream whose playback failed, a stalled render thread).
//
// Threads: createAudioStream and appendAudioPacket on the receive thread; freeAudioQueue on the
// thread that cleans the session up, after the stream is destroyed. Client::audioMutex guards the
// queue; nodes are made and freed outside it where the order allows.

#include <cstddef>
#include <cstdint>

struct Client;

// One queued packet: its payload follows the node in the same allocation, exactly `length` bytes.
struct AudioPacketNode {
  AudioPacketNode* next;
  int length;
  unsigned char* payload() { return reinterpret_cast<unsigned char*>(this + 1); }
};

// Playback gets its first packet once this many are queued.
constexpr int AUDIO_PRIMING_COUNT = 7;
// The append-side bounds of the queue (about six seconds of AAC at 44.1 kHz; 4 MiB).
constexpr int MAX_QUEUED_AUDIO_PACKETS = 256;
constexpr size_t MAX_QUEUED_AUDIO_BYTES = 4u * 1024 * 1024;

// The local alert delivered through platform_server_message when playback cannot start: kind 'a',
// title, NUL, text, NUL, and an empty address.
constexpr char AUDIO_ALERT[] = "aAudio Problem\0Unable to start audio for this browsing session.\0";
constexpr int AUDIO_ALERT_LENGTH = sizeof AUDIO_ALERT;  // the literal's own NUL is the empty address
static_assert(AUDIO_ALERT_LENGTH == 65);

// The ceiling of a quarter of the platform's maximum, in single precision.
int audioTrimTarget(int maxQueuedPackets);

// An audio configuration: asks the platform for a stream with this codec header, unless one exists
// (one configuration per session; a later one is ignored). A refused stream leaves the handle
// INVALID_HANDLE, so a later configuration may try again.
void createAudioStream(Client& client, const unsigned char* header, int length);

// An audio packet: queues a copy and stamps the last-audio-receipt time. The session's first packet
// starts playback; when that fails, the local alert goes out once and the session goes on silent.
void appendAudioPacket(Client& client, const unsigned char* payload, int length);

// Frees every queued packet and empties the queue.
void freeAudioQueue(Client& client);
