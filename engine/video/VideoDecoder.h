#pragma once
// One session's video decoder. The receive thread hands it every video-path message; it keeps the
// codec configuration (the AVC record for H.264, the configuration payload for Theora), queues each
// picture for its own decoder thread, which decodes it into the next of three pool frames (planar YUV
// 4:2:0, or 32-bit RGB when the display cannot take YUV), publishes it as the current DisplayFrame and
// calls platform_refresh_view.
//
// Threads:
// - constructor: the thread that makes the session's decoder (the handshake's);
// - decode_packet: the receive thread alone. The configuration state (m_avc, m_configuration,
//   m_awaitingKey) is touched by no other thread; openCodec runs from it;
// - the decoder thread (a hearth::MessageLoop): decodePicture, alone;
// - holdFrame / releaseFrame: the display, through client_lock_display_data / client_unlock_display_data,
//   which hold the session's display mutex around them; lockFrame / unlockFrame: short reads of the
//   current frame (checks, measurements);
// - destructor: whichever thread deletes the decoder, after the receive thread last called
//   decode_packet (the session's clean-up). It halts and joins the decoder thread.
// Locks, in this order: m_decoderMutex (the codec context and what it opened with: replaced and used
// only under it) before the pool's mutex (which slot is whose). The pool's mutex is held only to hand
// a slot over: to take the slot a picture is decoded into, to publish it, to hold or release the
// display's frame. Decoding and drawing run without it, on different slots, so neither waits for the
// other. platform_refresh_view is called after the publication, with m_decoderMutex still held.
// m_idleMutex guards m_pending and is taken alone.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "engine/session/ClientHandle.h"
#include "engine/video/AvcConfiguration.h"
#include "engine/video/DisplayFrame.h"
#include "engine/video/FramePool.h"
#include "engine/video/MessageLoop.h"
#include "engine/video/MessageQueue.h"
#include "engine/video/VideoPacket.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class VideoDecoder;

namespace hearth {

// One received picture on its way to the decoder thread. Copies share the payload.
struct decode {
  uint64_t receiptTime = 0;
  uint64_t serverTimestamp = 0;
  // The payload bytes followed by the codec library's zeroed input padding; payloadSize excludes it.
  std::shared_ptr<AVBufferRef> payload;
  uint32_t payloadSize = 0;
  HostPlacement host;
  bool key = false;  // a key picture; used only to resume after the queue overflowed
};

// Ends the decoder thread.
struct halt {};

// The decoder thread's dispatch: decodes and publishes a picture, or stops on halt.
struct dispatch_fcn {
  VideoDecoder* decoder;
  DispatchResult operator()(const decode& message) const;
  DispatchResult operator()(const halt&) const { return DispatchResult::Stop; }
};

}  // namespace hearth

class VideoDecoder {
 public:
  // Pictures the queue holds at most (several seconds of video); past it, the queued pictures are
  // dropped and decoding resumes at the next key picture.
  static constexpr size_t kDefaultQueueLimit = 300;

  // codecName "THER" is Theora; any other name is H.264. supportsYuv (owned by the session client,
  // read at each picture) selects planar YUV frames (true) or 32-bit RGB frames (false).
  VideoDecoder(ClientHandle client, const char* codecName, const std::atomic<bool>& supportsYuv,
               size_t queueLimit = kDefaultQueueLimit);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Receive thread: acts on a picture (types 0, 1) or configuration (type 2); ignores other types.
  // Copies what it keeps of the payload. Waits for the codec only when a configuration reopens it
  // (for the picture being decoded, if any).
  void decode_packet(const VideoPacket& packet);

  // Display: holds the current frame for drawing and returns it, or null while there is none. Until
  // the matching releaseFrame the frame stays as it is (nothing is decoded into it), while the decoder
  // goes on decoding and publishing newer pictures into the other slots.
  DisplayFrame* holdFrame();
  void releaseFrame();

  // Locks the frame pool and returns the current frame, or null while there is none. The pool stays
  // locked in both cases until the matching unlockFrame: meanwhile no picture is taken or published.
  DisplayFrame* lockFrame();
  void unlockFrame();

  // How many codec contexts this decoder has opened (tests): a configuration that is the one the open
  // codec has, which has been given no picture since, keeps that codec instead of opening another.
  unsigned contextsOpened();

  // Blocks until every picture queued so far has been decoded or dropped (tests, benchmarks). Never
  // call it between lockFrame and unlockFrame: the decoder thread needs the pool to finish.
  void waitUntilIdle();

 private:
  friend struct hearth::dispatch_fcn;
  using Loop = hearth::MessageLoop<hearth::decode, hearth::halt>;

  void queuePicture(const VideoPacket& packet, bool key);
  void handleH264Picture(const VideoPacket& packet);
  int openCodec(bool resetPool);
  void reset();
  void decodePicture(const hearth::decode& message);
  bool decodeAndPublish(const hearth::decode& message, uint64_t decodeStart);
  void finishedPictures(size_t count);
  void logOnce(unsigned reason, const char* text);

  const ClientHandle m_client;
  const bool m_theora;
  const std::atomic<bool>& m_supportsYuv;
  const size_t m_queueLimit;

  // Receive thread only.
  AvcConfiguration m_avc;                // H.264
  std::vector<uint8_t> m_configuration;  // Theora
  bool m_awaitingKey = false;

  std::mutex m_decoderMutex;
  AVCodecContext* m_context = nullptr;  // guarded by m_decoderMutex
  // Guarded by m_decoderMutex: the configuration m_context opened with, whether a picture has been
  // sent to it since, and how many contexts were opened.
  std::vector<uint8_t> m_contextConfiguration;
  bool m_contextFed = false;
  unsigned m_contextsOpened = 0;

  // Decoder thread only.
  AVPacket* m_packet = nullptr;
  AVFrame* m_spare = nullptr;

  FramePool m_pool;

  std::mutex m_idleMutex;
  std::condition_variable m_idle;
  size_t m_pending = 0;  // pictures queued and not yet decoded or dropped

  std::atomic<unsigned> m_reported{0};  // reasons already logged

  std::shared_ptr<hearth::MessageQueue<Loop::Message>> m_queue;
  std::shared_ptr<std::thread> m_thread;  // started last, joined first
};

