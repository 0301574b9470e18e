#pragma once
// What the output unit plays and how it asks for it: the stream format (always signed 16-bit,
// native-endian, interleaved PCM), the buffer a render callback fills and the callback's shape.

#include <cstdint>

namespace farview::device {

// Status codes of the output unit's operations; 0 is success.
enum AudioStatus : int {
  AUDIO_OK = 0,
  AUDIO_ERR_UNINITIALIZED = -10867,       // the unit must be initialised first
  AUDIO_ERR_FORMAT_NOT_SUPPORTED = -10868,
  AUDIO_ERR_NOT_WRITABLE = -10865,        // the property cannot change while the unit runs
  AUDIO_ERR_NO_DEVICE = -10851,           // the output route's device cannot be opened
  AUDIO_ERR_DEVICE_FAILED = -10849,       // the device refused the format or failed to start
  AUDIO_ERR_WRONG_THREAD = -10863,        // a call that would wait for the render thread, made on it
};

struct AudioStreamFormat {
  static constexpr double MIN_SAMPLE_RATE = 4000;
  static constexpr double MAX_SAMPLE_RATE = 192000;
  static constexpr unsigned MAX_CHANNELS = 8;

  double sampleRate = 0;
  unsigned channels = 0;

  unsigned bytesPerFrame() const { return 2 * channels; }
  // A rate and channel count the unit can play.
  bool isSupported() const {
    return sampleRate >= MIN_SAMPLE_RATE && sampleRate <= MAX_SAMPLE_RATE && channels >= 1 &&
           channels <= MAX_CHANNELS;
  }
  bool operator==(const AudioStreamFormat&) const = default;
};

// One interleaved buffer. On entry byteSize is the capacity (frames asked for × bytes per frame);
// a callback that writes less lowers it, and the unit plays silence for the rest.
struct AudioBuffer {
  unsigned channels;
  unsigned byteSize;
  void* data;
};

// Called on the render thread for every period: fill `buffer` with `frameCount` frames.
// `sampleTime` counts the frames rendered since the unit started. A non-zero status plays silence.
using AudioRenderCallback = int (*)(void* context, uint64_t sampleTime, unsigned frameCount,
                                    AudioBuffer& buffer);

}  // namespace farview::device
