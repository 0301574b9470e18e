/*
 * Decodes AAC packets pulled from the data source into interleaved signed 16-bit PCM for the
 * output unit. The constructor checks the decoder configuration, opens libavcodec's AAC decoder
 * with two configuration bytes as extradata and sizes the buffers. It sets m_setUpSucceeded only
 * as its last step, so any early return leaves the stream marked as failed. render hands out PCM
 * from m_pcm and calls decodeNextPacket whenever that runs out; decodeNextPacket sends packets to
 * the decoder and passes each frame to convert. convert builds a new resampler whenever the
 * decoder's output format changes.
 */
#include "binding/AACStream.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "engine/platform/Base.h"

namespace Tessera {

AACStream::AACStream(unsigned handle, const unsigned char* config, int configLength,
                     PlatformAudioStreamDataSource* source)
    : AudioStream(handle, source) {
  const std::optional<DecoderInfo> info = parseDecoderInfo(config, configLength);
  if (!info) {
    return;
  }
  const std::optional<float> rate = getActualFrequency(*info);
  // Only audio object types 1 to 9 and channel configurations 1 to 7 are accepted; anything else
  // leaves set-up failed.
  if (!rate || info->audioObjectType < 1 || info->audioObjectType > 9 || info->channelConfiguration < 1 ||
      info->channelConfiguration > 7) {
    return;
  }
  // Configuration 7 is 7.1: eight channels.
  const unsigned channels = info->channelConfiguration == 7 ? 8 : info->channelConfiguration;
  m_framesPerPacket = info->frameLengthFlag ? 960 : 1024;
  m_outputFormat = {*rate, channels};

  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (decoder == nullptr || (m_codec = avcodec_alloc_context3(decoder)) == nullptr) {
    return;
  }
  // The padding is zeroed because libavcodec may read past the end of extradata; only the first
  // two configuration bytes are copied in.
  m_codec->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (m_codec->extradata == nullptr) {
    return;
  }
  std::memcpy(m_codec->extradata, config, 2);
  m_codec->extradata_size = 2;
  if (avcodec_open2(m_codec, decoder, nullptr) < 0) {
    return;
  }
  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  if (m_packet == nullptr || m_frame == nullptr) {
    return;
  }
  for (std::vector<unsigned char>& buffer : m_inputBuffers) {
    // Each input buffer holds one AAC frame per channel, so a stereo stream gets 768 * 2 = 1536
    // bytes per buffer.
    buffer.assign(static_cast<size_t>(INPUT_BYTES_PER_CHANNEL) * channels, 0);
  }
  // Room for one packet at twice the rate (an implicitly signalled SBR stream) and the resampler's delay.
  m_pcm.resize((2 * m_framesPerPacket + 256) * channels);
  m_setUpSucceeded = true;
}

AACStream::~AACStream() {
  swr_free(&m_resampler);
  av_channel_layout_uninit(&m_resamplerLayout);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  avcodec_free_context(&m_codec);
}

int AACStream::render(uint64_t, unsigned frameCount, farview::device::AudioBuffer& buffer) {
  const unsigned channels = m_outputFormat.channels;
  const size_t bytesPerFrame = m_outputFormat.bytesPerFrame();
  TESSERA_ASSERT(buffer.channels == channels && buffer.byteSize == frameCount * bytesPerFrame);
  int16_t* const out = static_cast<int16_t*>(buffer.data);
  size_t written = 0;
  while (written < frameCount) {
    // A new packet is decoded only once every buffered frame has been handed out.
    if (m_pcmIndex == m_pcmFrames && !decodeNextPacket()) {
      break;  // input ran dry: keep what was converted, silence for the rest
    }
    const size_t count = std::min<size_t>(frameCount - written, m_pcmFrames - m_pcmIndex);
    std::memcpy(out + written * channels, m_pcm.data() + m_pcmIndex * channels, count * bytesPerFrame);
    written += count;
    m_pcmIndex += count;
  }
  // Zeroes whatever the loop did not fill; when all frameCount frames were written this clears
  // zero bytes.
  std::memset(out + written * channels, 0, (frameCount - written) * bytesPerFrame);
  buffer.byteSize = static_cast<unsigned>(frameCount * bytesPerFrame);
  return 0;
}

bool AACStream::decodeNextPacket() {
  // Resetting both counters drops any converted PCM left over, so decoding only runs when the
  // buffer is empty.
  m_pcmFrames = 0;
  m_pcmIndex = 0;
  for (;;) {
    std::vector<unsigned char>& input = m_inputBuffers[m_nextInput];
    int size = static_cast<int>(input.size());
    // The source writes at most `size` bytes and reports in `size` how many it wrote; zero or less
    // means no packet is ready.
    m_source->nextPacket(input.data(), &size);
    if (size <= 0) {
      return false;
    }
    // The index flips before sending, so the next packet goes into the other buffer while the
    // decoder may still hold this one.
    m_nextInput ^= 1;
    m_packet->data = input.data();
    // The reported size is clamped to the buffer's capacity, so the decoder never reads past the
    // buffer.
    m_packet->size = std::min(size, static_cast<int>(input.size()));
    const int sent = avcodec_send_packet(m_codec, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0) {
      return false;  // a packet the decoder rejects ends this callback
    }
    int received;
    while ((received = avcodec_receive_frame(m_codec, m_frame)) == 0) {
      const bool converted = convert(*m_frame);
      av_frame_unref(m_frame);
      if (!converted) {
        return false;
      }
    }
    // EAGAIN means the decoder wants more input; any other code, end of stream included, ends this
    // packet's decoding.
    if (received != AVERROR(EAGAIN)) {
      return false;
    }
    // A packet that produced no frames yet, for example during the decoder's start-up delay,
    // causes another packet to be pulled.
    if (m_pcmFrames > 0) {
      return true;
    }
  }
}

bool AACStream::convert(AVFrame& frame) {
  const unsigned channels = m_outputFormat.channels;
  if (m_resampler == nullptr || frame.format != m_resamplerFormat || frame.sample_rate != m_resamplerRate ||
      av_channel_layout_compare(&frame.ch_layout, &m_resamplerLayout) != 0) {
    // The first frame, or the decoder changed its output: make a converter for it.
    swr_free(&m_resampler);
    av_channel_layout_uninit(&m_resamplerLayout);
    AVChannelLayout outLayout{};
    // The decoder's own layout is kept when its channel count matches the output; otherwise the
    // default layout for the output's channel count is used and the resampler remixes into it.
    if (static_cast<unsigned>(frame.ch_layout.nb_channels) == channels) {
      av_channel_layout_copy(&outLayout, &frame.ch_layout);
    } else {
      av_channel_layout_default(&outLayout, static_cast<int>(channels));
    }
    const int made = swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16,
                                         static_cast<int>(m_outputFormat.sampleRate), &frame.ch_layout,
                                         static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || swr_init(m_resampler) < 0) {
      swr_free(&m_resampler);
      return false;
    }
    m_resamplerFormat = static_cast<AVSampleFormat>(frame.format);
    m_resamplerRate = frame.sample_rate;
    av_channel_layout_copy(&m_resamplerLayout, &frame.ch_layout);
  }
  // An upper bound on the output for this frame, counting samples the resampler still holds from
  // earlier input.
  const int room = swr_get_out_samples(m_resampler, frame.nb_samples);
  if (room < 0) {
    return false;
  }
  if ((m_pcmFrames + room) * channels > m_pcm.size()) {
    m_pcm.resize((m_pcmFrames + room) * channels);
  }
  uint8_t* out = reinterpret_cast<uint8_t*>(m_pcm.data() + m_pcmFrames * channels);
  const int converted = swr_convert(m_resampler, &out, room, const_cast<const uint8_t**>(frame.extended_data),
                                    frame.nb_samples);
  if (converted < 0) {
    return false;
  }
  // Frames accumulate across all frames decoded from one packet, starting from the reset in
  // decodeNextPacket.
  m_pcmFrames += static_cast<size_t>(converted);
  return true;
}

}  // namespace Tessera
