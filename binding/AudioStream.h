#pragma once
// One audio stream of the platform: decodes the compressed packets it pulls from its data source into
// the PCM (native-endian signed 16-bit, interleaved) that the output unit asks for.
// Threads: constructed, played and destroyed under PlatformAudio's mutex; render runs on the output
// unit's render thread only, and the stream is never destroyed while the unit can reach it.

#include <cstdint>

#include "device/audio/AudioFormat.h"
#include "engine/platform/Platform.h"

namespace Tessera {

class AudioStream {
 public:
  AudioStream(unsigned handle, PlatformAudioStreamDataSource* source) : m_handle(handle), m_source(source) {}
  virtual ~AudioStream() = default;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Fills `buffer` with exactly `frameCount` frames: decoded sound while packets last, then silence.
  virtual int render(uint64_t sampleTime, unsigned frameCount, farview::device::AudioBuffer& buffer) = 0;
  // Whether destroying the stream after it played gives the audio session back its ambient category.
  virtual bool restoresAmbientCategory() const = 0;

  unsigned handle() const { return m_handle; }
  bool setUpSucceeded() const { return m_setUpSucceeded; }
  const farview::device::AudioStreamFormat& outputFormat() const { return m_outputFormat; }

 protected:
  const unsigned m_handle;
  PlatformAudioStreamDataSource* const m_source;  // not owned
  bool m_setUpSucceeded = false;                  // set last by a constructor that completed its set-up
  farview::device::AudioStreamFormat m_outputFormat;
};

}  // namespace Tessera
