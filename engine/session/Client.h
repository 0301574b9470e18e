#pragma once
// The session client: one TCP connection to a session server (TLS when asked), its receive thread, its
// video decoder and its audio packet queue. Outside the engine it is reached only through the flat
// client_ functions on an opaque ClientHandle (engine/session/client.h).
//
// Threads: made, connected, handshaken, started, stopped and destroyed on the main thread; the receive
// thread reads the socket once started; the decoder thread publishes frames; the audio render thread
// pulls packets (nextPacket); senders may run on any thread.
// Locks: recursiveMutex guards receiveThread, the stop request and the clean-up, and is taken before
// displayMutex and audioMutex. displayMutex guards videoDecoder and displayFrame. audioMutex guards the
// audio queue (audioHead, audioTail, audioCursor, audioCount, audioBytes). The writer's own mutex
// orders outgoing messages. Flags and times shared between threads without a lock are atomic; other
// threads may see them late, which only delays liveness and audio trimming.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/io/AsyncWriteSocketArchive.h"
#include "engine/io/SSLSocket.h"
#include "engine/io/SocketArchive.h"
#include "engine/platform/Platform.h"
#include "engine/session/ClientHandle.h"
#include "engine/session/ClientReceive.h"
#include "engine/session/Reallocator.h"
#include "engine/video/DisplayFrame.h"

class VideoDecoder;
struct AudioPacketNode;

// Deletes a video decoder where its type is complete (engine/session/ClientVideo.cpp).
struct VideoDecoderDeleter {
  void operator()(VideoDecoder* decoder) const;
};

struct Client final : hearth::Reallocator, Tessera::PlatformAudioStreamDataSource {
  // The protocol version of both archives.
  static constexpr int ARCHIVE_VERSION = 4;
  static constexpr int INITIAL_PACKET_BUFFER_CAPACITY = 64;
  // The session-start waits (login reply, handshake reply, TLS handshake), in microseconds.
  static constexpr unsigned SESSION_START_TIMEOUT_US = 5000000;

  explicit Client(Tessera::Platform* platform);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  static Client& from(ClientHandle handle) { return *static_cast<Client*>(handle); }
  ClientHandle handle() { return this; }

  // Grows the packet buffer (receive thread).
  unsigned char* realloc(unsigned char* buffer, uint32_t oldSize, uint32_t newSize) override;
  // The audio stream's packet source (audio render thread).
  void nextPacket(void* buffer, int* size) override;
  // Stamps an input message going out now: the last-send time and input active. Any sender's thread.
  void noteInputSent();

  // Copy of the decoder's current frame record, taken by client_lock_display_data (displayMutex).
  DisplayFrame displayFrame{};
  // Planar YUV (true) or 32-bit RGB (false) output; the video decoder reads it.
  std::atomic<bool> supportsYuv{true};
  Tessera::Platform* const platform;
  // The caller's pointer; written on the main thread, read by the hooks on any thread.
  std::atomic<void*> userData{nullptr};
  std::atomic<bool> firstFrameShown{false};
  // From a successful client_connect until the clean-up.
  std::atomic<bool> connected{false};
  hearth::SSLSocket socket;
  // Everything read, version 4, on the socket; lives as long as the client.
  const std::unique_ptr<hearth::SocketArchive> reader;
  // Everything sent, version 4, on the socket; lives as long as the client.
  const std::unique_ptr<hearth::AsyncWriteSocketArchive> writer;
  // Made by the handshake, deleted by the clean-up; exists only while connected (displayMutex).
  std::unique_ptr<VideoDecoder, VideoDecoderDeleter> videoDecoder;
  std::mutex displayMutex;
  // The platform's audio stream, Tessera::Platform::INVALID_HANDLE while none exists.
  std::atomic<unsigned> audioStream{Tessera::Platform::INVALID_HANDLE};
  // The audio packet queue (audioMutex).
  AudioPacketNode* audioHead = nullptr;
  AudioPacketNode* audioTail = nullptr;
  AudioPacketNode* audioCursor = nullptr;
  int audioCount = 0;
  size_t audioBytes = 0;  // payload bytes of the queued packets
  // An input message went out shortly before the current receive pass.
  std::atomic<bool> inputActive{false};
  std::mutex audioMutex;
  // Times in microseconds. Values that leave the engine (on the wire, or handed to the application)
  // are on now_in_microseconds, the wall clock; the two that only measure intervals here are on
  // steadyMicroseconds, so that a wall-clock step never ends a healthy session.
  std::atomic<uint64_t> refreshStamp{0};      // start of the current receive pass (wall; on the wire)
  std::atomic<uint64_t> lastSend{0};          // last input message sent (monotonic)
  std::atomic<uint64_t> lastReceipt{0};       // last server message received (monotonic)
  // How long a server may stay silent after a displayed frame before it counts as dead (seconds).
  std::atomic<double> serverSilenceLimit{SERVER_SILENCE_LIMIT_S};
  std::atomic<uint64_t> lastAudioReceipt{0};  // receipt of the last audio packet (wall)
  std::atomic<uint64_t> lastAudioSteadyReceipt{0};  // the same receipt (monotonic); 0 before the first
  // Keep-alives answered since the client was made (read-only statistics).
  std::atomic<uint64_t> keepAlivesAnswered{0};
  // From the login reply, then from the handshake reply (main thread).
  int hostDisplayWidth = 0;
  int hostDisplayHeight = 0;
  // Why the last session start failed (main thread); empty after one that succeeded.
  std::string startFailure;
  // The payload of the server message being read (receive thread).
  int packetBufferCapacity = INITIAL_PACKET_BUFFER_CAPACITY;
  unsigned char* packetBuffer;
  // Asks the receive thread to end; written under recursiveMutex or by the receive thread.
  std::atomic<bool> stop{false};
  // The receive thread while one runs (recursiveMutex); client_destroy keeps a second reference to
  // wait for it.
  std::shared_ptr<std::thread> receiveThread;
  // The last receive thread once its clean-up has run (recursiveMutex): it is still ending, and is
  // waited for by the next client_start or by client_destroy, so that no thread of ours outlives
  // its client.
  std::shared_ptr<std::thread> endedThread;
  std::recursive_mutex recursiveMutex;
};
