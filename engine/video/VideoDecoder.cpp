#include "engine/video/VideoDecoder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include "engine/platform/Base.h"
#include "engine/platform/hooks.h"
#include "engine/platform/Clock.h"
#include "engine/video/YuvToRgb.h"

namespace {

// What decode_packet and the decoder refuse; each is logged the first time only.
enum Reason : unsigned {
  kShortPicture = 1u << 0,
  kParameterSetLength = 1u << 1,
  kPayloadTooLarge = 1u << 2,
  kPictureFormat = 1u << 3,
  kPictureSize = 1u << 4,
  kOutOfMemory = 1u << 5,
};

// H.264 NAL unit types the decoder acts on.
enum NalType { kSlice = 1, kIdrSlice = 5, kSei = 6, kSps = 7, kPps = 8 };

constexpr size_t kNalHeaderEnd = 5;  // 4-byte length prefix, then the NAL header byte
constexpr uint32_t kMaxPayload = INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE;
constexpr int kMaxPictureSide = 0xFFFF;  // the conversion to RGB takes 16-bit sizes
// The largest picture the codec may allocate (4096 x 4096; a 5K display fits): a stream that announces
// more is refused by the codec instead of exhausting memory.
constexpr int64_t kMaxPicturePixels = 4096 * 4096;

// A Theora data packet (first bit clear) that is an intra frame (second bit clear).
bool isTheoraIntra(const VideoPacket& packet) { return packet.payloadLength > 0 && (packet.payload[0] & 0xC0) == 0; }

bool isPlanar420(const AVFrame& picture) {
  return (picture.format == AV_PIX_FMT_YUV420P || picture.format == AV_PIX_FMT_YUVJ420P) &&
         picture.linesize[1] == (picture.linesize[0] >> 1) && picture.linesize[2] == picture.linesize[1];
}

}  // namespace

hearth::DispatchResult hearth::dispatch_fcn::operator()(const decode& message) const {
  TESSERA_NON_NULL(decoder)->decodePicture(message);
  return hearth::DispatchResult::Continue;
}

VideoDecoder::VideoDecoder(ClientHandle client, const char* codecName, const std::atomic<bool>& supportsYuv,
                           size_t queueLimit)
    : m_client(client),
      m_theora(std::strcmp(TESSERA_NON_NULL(codecName), "THER") == 0),
      m_supportsYuv(supportsYuv),
      m_queueLimit(queueLimit),
      m_queue(std::make_shared<hearth::MessageQueue<Loop::Message>>()) {
  TESSERA_ASSERT(queueLimit > 0);
  m_packet = av_packet_alloc();
  m_spare = av_frame_alloc();
  if (m_packet == nullptr || m_spare == nullptr) {
    av_packet_free(&m_packet);
    av_frame_free(&m_spare);
    throw std::bad_alloc();
  }
  m_thread = Loop::start(m_queue, hearth::dispatch_fcn{this}, "video-decode");
}

VideoDecoder::~VideoDecoder() {
  reset();
  // At the front, so no picture queued meanwhile is decoded; the join waits for a picture in progress.
  m_queue->push_front(hearth::halt{});
  m_thread->join();
  avcodec_free_context(&m_context);
  {
    std::lock_guard<std::mutex> poolLock(m_pool.mutex());
    m_pool.forget();
  }
  av_packet_free(&m_packet);
  av_frame_free(&m_spare);
}

void VideoDecoder::decode_packet(const VideoPacket& packet) {
  TESSERA_ASSERT(packet.payload != nullptr || packet.payloadLength == 0);
  switch (packet.type) {
    case 0:
    case 1:
      if (m_theora) {
        queuePicture(packet, packet.type == 1 || isTheoraIntra(packet));
      } else {
        handleH264Picture(packet);
      }
      break;
    case 2:
      finishedPictures(m_queue->clear());
      if (m_theora) {
        if (packet.payloadLength > kMaxPayload) {
          logOnce(kPayloadTooLarge, "Refused video configuration larger than the codec can take");
          break;
        }
        m_configuration.assign(packet.payload, packet.payload + packet.payloadLength);
        openCodec(m_supportsYuv);
      } else {
        // The next SPS and PPS build a new record and reopen the codec; until then the open codec
        // keeps decoding.
        m_avc.restart();
      }
      break;
    default:
      break;
  }
}

void VideoDecoder::handleH264Picture(const VideoPacket& packet) {
  if (packet.payloadLength < kNalHeaderEnd) {
    logOnce(kShortPicture, "Refused H.264 picture shorter than its NAL header");
    return;
  }
  const int nalType = packet.payload[4] & 0x1F;
  switch (nalType) {
    case kSlice:
    case kIdrSlice:
    case kSei:
      if (m_avc.complete()) queuePicture(packet, packet.type == 1 || nalType == kIdrSlice);
      break;
    case kSps:
      if (m_avc.addSps(packet.payload, packet.payloadLength) == AvcConfiguration::Outcome::Refused) {
        logOnce(kParameterSetLength, "Refused H.264 parameter set of unusable length");
      }
      break;
    case kPps:
      switch (m_avc.addPps(packet.payload, packet.payloadLength)) {
        case AvcConfiguration::Outcome::Completed:
          openCodec(m_supportsYuv);
          break;
        case AvcConfiguration::Outcome::Refused:
          logOnce(kParameterSetLength, "Refused H.264 parameter set of unusable length");
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void VideoDecoder::queuePicture(const VideoPacket& packet, bool key) {
  if (packet.payloadLength == 0) return;  // an empty packet would end the codec's stream
  if (packet.payloadLength > kMaxPayload) {
    logOnce(kPayloadTooLarge, "Refused video picture larger than the codec can take");
    return;
  }
  if (m_awaitingKey) {
    if (!key) return;
    m_awaitingKey = false;
  } else if (m_queue->size() >= m_queueLimit) {
    // The decoder is seconds behind the stream: drop what waits instead of growing, and go on from the
    // next key picture (pictures in between could not be decoded without the dropped ones).
    const size_t dropped = m_queue->clear();
    finishedPictures(dropped);
    std::printf("Video decoder behind the stream: dropped %zu pictures\n", dropped);
    platform_log(m_client, "Video decoder behind the stream: dropped %zu pictures", dropped);
    if (!key) {
      m_awaitingKey = true;
      return;
    }
  }

  AVBufferRef* bytes = av_buffer_alloc(packet.payloadLength + AV_INPUT_BUFFER_PADDING_SIZE);
  if (bytes == nullptr) {
    logOnce(kOutOfMemory, "Dropped video picture: out of memory");
    return;
  }
  std::memcpy(bytes->data, packet.payload, packet.payloadLength);
  std::memset(bytes->data + packet.payloadLength, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  hearth::decode message;
  message.receiptTime = static_cast<uint64_t>(now_in_microseconds());
  message.serverTimestamp = packet.serverTimestamp;
  message.payload = std::shared_ptr<AVBufferRef>(bytes, [](AVBufferRef* b) { av_buffer_unref(&b); });
  message.payloadSize = packet.payloadLength;
  message.host = hearth::HostPlacement::of(packet);
  message.key = key;
  {
    std::lock_guard<std::mutex> lock(m_idleMutex);
    ++m_pending;
  }
  m_queue->push_back(message);
}

int VideoDecoder::openCodec(bool resetPool) {
  std::lock_guard<std::mutex> decoderLock(m_decoderMutex);
  const std::vector<uint8_t>& configuration = m_theora ? m_configuration : m_avc.record();
  if (m_context != nullptr) {
    if (resetPool) {
      // Planar YUV frames point into codec memory: forget the current one with the codec.
      std::lock_guard<std::mutex> poolLock(m_pool.mutex());
      m_pool.forget();
    }
    // A codec that was given nothing since it opened with this same configuration is exactly what
    // reopening would make: keep it (an open allocates about a megabyte of codec state).
    if (!m_contextFed && configuration == m_contextConfiguration) return 0;
    avcodec_free_context(&m_context);
  }

  const AVCodecID id = m_theora ? AV_CODEC_ID_THEORA : AV_CODEC_ID_H264;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) {
    std::fputs("Failed to find codec\n", stderr);
    return -1;
  }
  AVCodecContext* context = avcodec_alloc_context3(nullptr);
  if (context == nullptr) {
    std::fputs("Failed to open codec context\n", stderr);
    return -1;
  }
  context->codec_type = AVMEDIA_TYPE_VIDEO;
  context->codec_id = id;
  context->bit_rate = 0;
  context->width = 0;
  context->height = 0;
  context->max_pixels = kMaxPicturePixels;
  if (m_theora) {
    context->codec_tag = 0;
  } else {
    context->codec_tag = MKTAG('a', 'v', 'c', '1');
    context->skip_loop_filter = AVDISCARD_ALL;
    // Slice threads only: frame threads would hold the last picture of a burst until the next packet.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 2;
  }

  context->extradata = static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (context->extradata != nullptr) {
    if (!configuration.empty()) {
      std::memcpy(context->extradata, configuration.data(), configuration.size());
    }
    context->extradata_size = static_cast<int>(configuration.size());
  }
  if (context->extradata == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
    std::fputs("Failed to open codec context\n", stderr);
    avcodec_free_context(&context);
    return -1;
  }
  m_context = context;
  m_contextConfiguration = configuration;
  m_contextFed = false;
  ++m_contextsOpened;
  return 0;
}

void VideoDecoder::reset() {
  // The queue first: once the frame is forgotten, no queued picture is left to publish a new one
  // (only a picture already being decoded can).
  finishedPictures(m_queue->clear());
  std::lock_guard<std::mutex> poolLock(m_pool.mutex());
  m_pool.forget();
}

void VideoDecoder::decodePicture(const hearth::decode& message) {
  {
    std::lock_guard<std::mutex> decoderLock(m_decoderMutex);
    const uint64_t decodeStart = static_cast<uint64_t>(now_in_microseconds());
    if (m_context != nullptr && decodeAndPublish(message, decodeStart)) platform_refresh_view(m_client);
  }
  finishedPictures(1);
}

bool VideoDecoder::decodeAndPublish(const hearth::decode& message, uint64_t decodeStart) {
  // The pool's lock only hands the slot over: the decode and the conversion run without it, into a
  // slot that is neither published nor held by the display.
  int slot;
  {
    std::lock_guard<std::mutex> poolLock(m_pool.mutex());
    slot = m_pool.beginFill();
  }

  // The packet shares the message's bytes, so the codec takes them without a copy.
  m_packet->buf = av_buffer_ref(message.payload.get());
  if (m_packet->buf == nullptr) return false;
  m_packet->data = m_packet->buf->data;
  m_packet->size = static_cast<int>(message.payloadSize);
  m_contextFed = true;
  const int sent = avcodec_send_packet(m_context, m_packet);
  av_packet_unref(m_packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return false;

  // One packet in, one picture out; should the codec ever give more, the newest is kept.
  AVFrame* picture = m_pool.picture(slot);
  if (avcodec_receive_frame(m_context, picture) < 0) return false;
  while (avcodec_receive_frame(m_context, m_spare) == 0) {
    av_frame_unref(picture);
    av_frame_move_ref(picture, m_spare);
  }

  if (!isPlanar420(*picture)) {
    logOnce(kPictureFormat, "Refused decoded picture: not planar YUV 4:2:0 with 8-bit samples");
    av_frame_unref(picture);
    return false;
  }
  if (picture->width < 1 || picture->height < 1 || picture->width > kMaxPictureSide ||
      picture->height > kMaxPictureSide) {
    logOnce(kPictureSize, "Refused decoded picture of unusable size");
    av_frame_unref(picture);
    return false;
  }

  DisplayFrame& record = m_pool.record(slot);
  if (m_supportsYuv) {
    for (int i = 0; i < 4; ++i) record.planes[i] = picture->data[i];
  } else {
    uint8_t* rgb = m_pool.rgbBuffer(slot, picture->width, picture->height);
    convertYuv420ToRgb32(static_cast<uint16_t>(picture->width), static_cast<uint16_t>(picture->height),
                         picture->linesize[0], picture->data[0], picture->data[1], picture->data[2], rgb);
    record.planes[0] = rgb;
    record.planes[1] = record.planes[2] = record.planes[3] = nullptr;
  }
  record.width = picture->width;
  record.height = picture->height;
  record.stride = picture->linesize[0];
  record.host = message.host;
  record.serverTimestamp = message.serverTimestamp;
  record.receiptTime = message.receiptTime;
  record.decodeStart = decodeStart;
  record.decodeEnd = static_cast<uint64_t>(now_in_microseconds());
  std::lock_guard<std::mutex> poolLock(m_pool.mutex());
  m_pool.publish(slot);
  return true;
}

DisplayFrame* VideoDecoder::lockFrame() {
  m_pool.mutex().lock();
  return m_pool.current();
}

void VideoDecoder::unlockFrame() { m_pool.mutex().unlock(); }

DisplayFrame* VideoDecoder::holdFrame() {
  std::lock_guard<std::mutex> poolLock(m_pool.mutex());
  return m_pool.holdCurrent();
}

void VideoDecoder::releaseFrame() {
  std::lock_guard<std::mutex> poolLock(m_pool.mutex());
  m_pool.releaseHeld();
}

unsigned VideoDecoder::contextsOpened() {
  std::lock_guard<std::mutex> decoderLock(m_decoderMutex);
  return m_contextsOpened;
}

void VideoDecoder::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(m_idleMutex);
  m_idle.wait(lock, [this] { return m_pending == 0; });
}

void VideoDecoder::finishedPictures(size_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(m_idleMutex);
  TESSERA_ASSERT(m_pending >= count);
  m_pending -= count;
  if (m_pending == 0) m_idle.notify_all();
}

void VideoDecoder::logOnce(unsigned reason, const char* text) {
  if ((m_reported.fetch_or(reason) & reason) != 0) return;
  std::printf("%s\n", text);
  platform_log(m_client, "%s", text);
}

