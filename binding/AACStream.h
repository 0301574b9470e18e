#pragma once
// An AAC stream: the two-byte decoder configuration from the server, libavcodec's AAC decoder and
// libswresample's conversion to the output format.
// Threads: see AudioStream.

#include <vector>

#include "binding/AudioStream.h"
#include "engine/session/AACSetup.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace Tessera {

class AACStream : public AudioStream {
 public:
  // Bytes of one input buffer per channel: the largest AAC frame of one channel.
  static constexpr int INPUT_BYTES_PER_CHANNEL = 768;

  AACStream(unsigned handle, const unsigned char* config, int configLength, PlatformAudioStreamDataSource* source);
  ~AACStream() override;

  int render(uint64_t sampleTime, unsigned frameCount, farview::device::AudioBuffer& buffer) override;
  bool restoresAmbientCategory() const override { return true; }

  unsigned framesPerPacket() const { return m_framesPerPacket; }
  int inputBufferBytes() const { return static_cast<int>(m_inputBuffers[0].size()); }

 private:
  // Pulls packets until one decodes into PCM; false when none is ready or the decoder rejects one.
  bool decodeNextPacket();
  bool convert(AVFrame& frame);

  unsigned m_framesPerPacket = 0;
  // Two input buffers filled alternately, so the previous packet stays intact while the decoder
  // may still read it.
  std::vector<unsigned char> m_inputBuffers[2];
  int m_nextInput = 0;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  SwrContext* m_resampler = nullptr;
  // What m_resampler was made for: the decoder's output as it came.
  AVSampleFormat m_resamplerFormat = AV_SAMPLE_FMT_NONE;
  int m_resamplerRate = 0;
  AVChannelLayout m_resamplerLayout{};
  // Converted PCM not yet rendered: frames [m_pcmIndex, m_pcmFrames) of m_pcm.
  std::vector<int16_t> m_pcm;
  size_t m_pcmFrames = 0;
  size_t m_pcmIndex = 0;
};

}  // namespace Tessera
