#pragma once
// The platform's audio streams: one shared output unit, AAC and CELT decoding, the handle counter.
// PlatformiOS forwards its four audio operations here.
// Threads: create and play on the receive thread, destroy on the thread that cleans a session up,
// maxQueuedPackets on the audio render thread. One mutex serialises create, play and destroy; the
// render callback never takes it.

#include "engine/platform/Platform.h"

namespace Tessera {

class PlatformAudio {
 public:
  PlatformAudio();
  ~PlatformAudio();
  PlatformAudio(const PlatformAudio&) = delete;
  PlatformAudio& operator=(const PlatformAudio&) = delete;

  unsigned createStream(const void* header, int headerLength, PlatformAudioStreamDataSource* source);
  void destroyStream(unsigned stream);
  bool playStream(unsigned stream);
  int maxQueuedPackets(unsigned stream);
};

}  // namespace Tessera
