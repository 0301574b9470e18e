#pragma once
// The platform's audio streams: one output unit shared by every stream (it exists exactly while at
// least one stream exists), AAC and CELT decoding, and the stream handles (1, 2, 3... one per stream
// constructed, also for one whose set-up failed). PlatformiOS forwards its four audio operations here.
// Threads: create and play on a receive thread, destroy on the thread that cleans a session up,
// maxQueuedPackets on the audio render thread. m_mutex serialises create, play and destroy and guards
// the stream list, the handle counter, the unit and m_rendering; the render callback never takes it.

#include <memory>
#include <mutex>
#include <vector>

#include "engine/platform/Platform.h"

namespace farview::device {
class AudioOutputUnit;
struct AudioBuffer;
}  // namespace farview::device

namespace Tessera {

class AudioStream;

class PlatformAudio {
 public:
  static constexpr int MAX_QUEUED_PACKETS = 43;

  PlatformAudio();
  ~PlatformAudio();
  PlatformAudio(const PlatformAudio&) = delete;
  PlatformAudio& operator=(const PlatformAudio&) = delete;

  // A 16-byte header beginning with "OPUS" makes a CELT stream, any other length an AAC stream from
  // its two-byte configuration. INVALID_HANDLE when the header is refused or no output unit can be made.
  unsigned createStream(const void* header, int headerLength, PlatformAudioStreamDataSource* source);
  // Stops the stream if the unit renders it, frees it, and disposes of the unit with the last stream.
  // When it returns, the stream's source is never called again.
  void destroyStream(unsigned stream);
  // Makes the unit render this stream (taking it over from any other) and starts it.
  bool playStream(unsigned stream);
  int maxQueuedPackets(unsigned stream);

 private:
  static int renderCallback(void* context, uint64_t sampleTime, unsigned frameCount,
                            farview::device::AudioBuffer& buffer);
  std::vector<std::unique_ptr<AudioStream>>::iterator find(unsigned stream);
  void disposeUnit();

  std::mutex m_mutex;
  std::unique_ptr<farview::device::AudioOutputUnit> m_audioUnit;
  unsigned m_nextHandle = 1;
  std::vector<std::unique_ptr<AudioStream>> m_streams;
  AudioStream* m_rendering = nullptr;  // the stream whose callback is installed on the unit
};

}  // namespace Tessera
