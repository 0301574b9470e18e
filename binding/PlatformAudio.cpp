#include "binding/PlatformAudio.h"

namespace Tessera {

// No sound output yet: every stream is refused, so sessions run without sound.
PlatformAudio::PlatformAudio() = default;
PlatformAudio::~PlatformAudio() = default;

unsigned PlatformAudio::createStream(const void*, int, PlatformAudioStreamDataSource*) {
  return Platform::INVALID_HANDLE;
}

void PlatformAudio::destroyStream(unsigned) {}

bool PlatformAudio::playStream(unsigned) { return false; }

int PlatformAudio::maxQueuedPackets(unsigned) { return 43; }

}  // namespace Tessera
