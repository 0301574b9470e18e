// The device's AAC stream with an arbitrary decoder configuration and arbitrary packets: the
// configuration is refused or set up, and every render fills exactly the frames asked for (decoded
// sound, then silence), whatever the packets hold.
// Input: the two configuration bytes, then packets as PacketFeed cuts them.
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "binding/AACStream.h"
#include "tests/fuzz/PacketFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 32 * 1024) return -1;
  farview::fuzz::PacketFeed feed(data + 2, size - 2);
  Tessera::AACStream stream(1, data, 2, &feed);
  if (!stream.setUpSucceeded()) return 0;
  const farview::device::AudioStreamFormat format = stream.outputFormat();
  if (!format.isSupported()) std::abort();
  // A render of half a packet, so that decoded sound is handed out across calls.
  const unsigned frames = stream.framesPerPacket() / 2;
  std::vector<int16_t> pcm(frames * format.channels);
  // Every packet is pulled within a few renders of the one before it; one more render after the
  // source ran dry finds it dry and plays silence.
  for (size_t renders = 0; renders < 4 * size + 4; ++renders) {
    const bool wasDry = feed.dry();
    farview::device::AudioBuffer buffer{format.channels, static_cast<unsigned>(pcm.size() * 2), pcm.data()};
    if (stream.render(0, frames, buffer) != 0 || buffer.byteSize != pcm.size() * 2) std::abort();
    if (wasDry) break;
  }
  if (!feed.dry()) std::abort();
  return 0;
}
