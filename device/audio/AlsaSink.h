#pragma once
// Plays through an ALSA PCM device (native-endian signed 16-bit, interleaved). Writes block at the
// device's pace. A missing device is reported, never fatal.
// Threads: see AudioSink.

#include <memory>
#include <string>

#include "device/audio/AudioSink.h"

typedef struct _snd_pcm snd_pcm_t;

namespace farview::device {

class AlsaSink : public AudioSink {
 public:
  // True when the system has at least one sound card.
  static bool deviceExists();
  // Opens the named PCM device for playback; null when it cannot be opened.
  static std::unique_ptr<AlsaSink> openDevice(const std::string& name);

  ~AlsaSink() override;
  bool open(const AudioStreamFormat& format) override;
  bool write(const int16_t* samples, unsigned frames) override;
  void close() override;
  bool pacesItself() const override { return true; }

 private:
  explicit AlsaSink(snd_pcm_t* pcm) : m_pcm(pcm) {}

  snd_pcm_t* m_pcm;
  unsigned m_channels = 0;
};

}  // namespace farview::device
