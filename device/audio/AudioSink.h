#pragma once
// Where an output unit's PCM goes: the null sink, a WAV file or an ALSA device.
// Threads: made, opened and closed by the unit's owner while the render thread is not running;
// write runs on the render thread only.

#include <cstdint>
#include <memory>

#include "device/audio/AudioFormat.h"
#include "device/audio/AudioSession.h"

namespace farview::device {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Prepares the sink for PCM in `format`; false when the device refuses it.
  virtual bool open(const AudioStreamFormat& format) = 0;
  // Plays `frames` interleaved frames; false on a device failure.
  virtual bool write(const int16_t* samples, unsigned frames) = 0;
  virtual void close() = 0;
  // True when write blocks at the device's pace; otherwise the unit paces the sink by the clock.
  virtual bool pacesItself() const = 0;

  // The sink of a route; null when the route's device cannot be opened.
  static std::unique_ptr<AudioSink> forRoute(const AudioRoute& route);
};

}  // namespace farview::device
