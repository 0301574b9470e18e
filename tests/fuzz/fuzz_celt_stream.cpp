// The device's CELT stream with arbitrary packets: every render fills exactly the frames asked for
// (decoded sound, then silence), whatever the packets hold; headers the stream refuses make no
// stream.
// Input: one byte picking the header (below 0xF0: one of the modes the service uses; else the next
// 12 bytes are the header's rate, channels and frame size as they come), then packets as PacketFeed
// cuts them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "binding/OpusStream.h"
#include "tests/fuzz/PacketFeed.h"

namespace {

struct Mode {
  int32_t rate;
  int32_t channels;
  int32_t frameSize;
};
constexpr Mode MODES[] = {{48000, 2, 960}, {48000, 1, 480}, {48000, 2, 240}, {48000, 1, 120}};

void putLittleEndian(unsigned char* at, int32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 32 * 1024) return -1;
  unsigned char header[Tessera::OpusStream::HEADER_BYTES] = {'O', 'P', 'U', 'S'};
  size_t used = 1;
  if (data[0] < 0xF0) {
    const Mode& mode = MODES[data[0] % (sizeof MODES / sizeof MODES[0])];
    putLittleEndian(header + 4, mode.rate);
    putLittleEndian(header + 8, mode.channels);
    putLittleEndian(header + 12, mode.frameSize);
  } else {
    if (size < 13) return -1;
    std::memcpy(header + 4, data + 1, 12);
    used = 13;
  }
  farview::fuzz::PacketFeed feed(data + used, size - used);
  Tessera::OpusStream stream(1, header, &feed);
  if (!stream.setUpSucceeded()) return 0;
  const farview::device::AudioStreamFormat format = stream.outputFormat();
  if (!format.isSupported()) std::abort();
  // Renders of an odd size, so that decoded sound is handed out across calls.
  const unsigned frames = 301;
  std::vector<int16_t> pcm(frames * format.channels);
  for (size_t renders = 0; renders < 4 * size + 4; ++renders) {
    const bool wasDry = feed.dry();
    farview::device::AudioBuffer buffer{format.channels, static_cast<unsigned>(pcm.size() * 2), pcm.data()};
    if (stream.render(0, frames, buffer) != 0 || buffer.byteSize != pcm.size() * 2) std::abort();
    if (wasDry) break;
  }
  if (!feed.dry()) std::abort();
  return 0;
}
