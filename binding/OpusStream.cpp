#include "binding/OpusStream.h"

#include <opus/opus_custom.h>

#include <algorithm>
#include <cstring>

#include "engine/platform/Base.h"

namespace Tessera {

namespace {

int32_t littleEndian32(const unsigned char* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

constexpr int32_t MAX_CHANNELS = 2;

// The modes libopus has built in: 48000 Hz with frames of 2.5, 5, 10 or 20 ms. A mode it has to
// compute from another rate or frame size is not safe to ask for with a header from the network: the
// library (1.3) frees pointers it never set when such a mode fails its own checks, and it stops the
// process on the first packet of a computed mode with more than 21 bands (44100 Hz, 512 samples, for
// one), so headers naming one make no stream.
constexpr int32_t MODE_RATE = 48000;
bool isBuiltInFrameSize(int32_t frameSize) {
  return frameSize == 120 || frameSize == 240 || frameSize == 480 || frameSize == 960;
}

}  // namespace

OpusStream::OpusStream(unsigned handle, const unsigned char* header, PlatformAudioStreamDataSource* source)
    : AudioStream(handle, source) {
  std::memcpy(m_header, header, HEADER_BYTES);
  const int32_t rate = littleEndian32(m_header + 4);
  const int32_t channels = littleEndian32(m_header + 8);
  const int32_t frameSize = littleEndian32(m_header + 12);
  if (rate != MODE_RATE || channels < 1 || channels > MAX_CHANNELS || !isBuiltInFrameSize(frameSize)) {
    return;
  }
  m_channels = channels;
  m_frameSize = frameSize;
  m_outputFormat = {static_cast<double>(rate), static_cast<unsigned>(channels)};
  if (!m_outputFormat.isSupported()) {
    return;
  }
  int error = OPUS_OK;
  m_mode = opus_custom_mode_create(rate, frameSize, &error);
  TESSERA_ASSERT((m_mode != nullptr) == (error == OPUS_OK));
  if (m_mode == nullptr) {
    return;
  }
  m_decoder = opus_custom_decoder_create(m_mode, channels, &error);
  TESSERA_ASSERT((m_decoder != nullptr) == (error == OPUS_OK));
  if (m_decoder == nullptr) {
    return;
  }
  m_packetData.assign(static_cast<size_t>(channels) * frameSize * 4, 0);
  m_decodedBuffer.assign(static_cast<size_t>(channels) * frameSize, 0);
  m_setUpSucceeded = true;
}

OpusStream::~OpusStream() {
  if (m_decoder != nullptr) {
    opus_custom_decoder_destroy(m_decoder);
  }
  if (m_mode != nullptr) {
    opus_custom_mode_destroy(m_mode);
  }
}

int OpusStream::render(uint64_t, unsigned frameCount, farview::device::AudioBuffer& buffer) {
  const size_t needed = static_cast<size_t>(frameCount) * m_channels;
  TESSERA_ASSERT(buffer.channels == static_cast<unsigned>(m_channels) && buffer.byteSize == needed * 2);
  int16_t* const out = static_cast<int16_t*>(buffer.data);
  size_t written = 0;
  while (written < needed) {
    if (m_decodedBufferIndex == m_decodedSamples && !decodeNextPacket()) {
      break;  // input ran dry: keep what was decoded, silence for the rest
    }
    const size_t count = std::min(needed - written, m_decodedSamples - m_decodedBufferIndex);
    std::memcpy(out + written, m_decodedBuffer.data() + m_decodedBufferIndex, count * 2);
    written += count;
    m_decodedBufferIndex += count;
  }
  std::memset(out + written, 0, (needed - written) * 2);
  buffer.byteSize = static_cast<unsigned>(needed * 2);
  return 0;
}

bool OpusStream::decodeNextPacket() {
  m_decodedSamples = 0;
  m_decodedBufferIndex = 0;
  int size = static_cast<int>(m_packetData.size());
  m_source->nextPacket(m_packetData.data(), &size);
  if (size <= 0) {
    return false;
  }
  size = std::min(size, static_cast<int>(m_packetData.size()));
  const int frames = opus_custom_decode(m_decoder, m_packetData.data(), size, m_decodedBuffer.data(), m_frameSize);
  if (frames <= 0) {
    return false;  // a packet the decoder rejects is dropped and ends this callback
  }
  m_decodedSamples = static_cast<size_t>(frames) * m_channels;
  return true;
}

}  // namespace Tessera
