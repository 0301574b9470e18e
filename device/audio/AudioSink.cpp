/*
 * Chooses the sink for a route. Automatic prefers the ALSA device "default" when one exists and
 * otherwise uses the null sink; Null and WavFile build their sinks directly, and Alsa opens the
 * named device.
 */
#include "device/audio/AudioSink.h"

#include "device/audio/AlsaSink.h"
#include "device/audio/WavFileSink.h"

namespace farview::device {

namespace {

// Discards everything; the unit paces it by the clock.
class NullSink : public AudioSink {
 public:
  bool open(const AudioStreamFormat&) override { return true; }
  bool write(const int16_t*, unsigned) override { return true; }
  void close() override {}
  // Not self-paced, so the unit waits out each period on its clock.
  bool pacesItself() const override { return false; }
};

}  // namespace

std::unique_ptr<AudioSink> AudioSink::forRoute(const AudioRoute& route) {
  switch (route.kind) {
    case AudioRoute::Kind::Automatic:
      if (AlsaSink::deviceExists()) {
        return AlsaSink::openDevice("default");
      }
      return std::make_unique<NullSink>();
    case AudioRoute::Kind::Null:
      return std::make_unique<NullSink>();
    case AudioRoute::Kind::WavFile:
      return std::make_unique<WavFileSink>(route.target);
    case AudioRoute::Kind::Alsa:
      return AlsaSink::openDevice(route.target);
  }
  // Reached only for a kind outside the listed values.
  return nullptr;
}

}  // namespace farview::device
