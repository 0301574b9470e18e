#pragma once
// A CELT stream: the 16-byte header "OPUS", sample rate, channels, frame size (32-bit little-endian
// each), decoded by libopus in a custom mode.
// Threads: see AudioStream.

#include <cstdint>
#include <vector>

#include "binding/AudioStream.h"

struct OpusCustomMode;
struct OpusCustomDecoder;

namespace Tessera {

class OpusStream : public AudioStream {
 public:
  static constexpr int HEADER_BYTES = 16;

  // `header` holds HEADER_BYTES bytes beginning with "OPUS".
  OpusStream(unsigned handle, const unsigned char* header, PlatformAudioStreamDataSource* source);
  ~OpusStream() override;

  int render(uint64_t sampleTime, unsigned frameCount, farview::device::AudioBuffer& buffer) override;
  bool restoresAmbientCategory() const override { return false; }

  size_t packetBufferBytes() const { return m_packetData.size(); }

 private:
  // Pulls and decodes one packet; false when none is ready or the decoder rejects it.
  bool decodeNextPacket();

  unsigned char m_header[HEADER_BYTES];
  int m_channels = 0;
  int m_frameSize = 0;
  OpusCustomMode* m_mode = nullptr;
  OpusCustomDecoder* m_decoder = nullptr;
  std::vector<unsigned char> m_packetData;
  // One decoded packet; samples [m_decodedBufferIndex, m_decodedSamples) are still to be handed out.
  std::vector<int16_t> m_decodedBuffer;
  size_t m_decodedSamples = 0;
  size_t m_decodedBufferIndex = 0;
};

}  // namespace Tessera
