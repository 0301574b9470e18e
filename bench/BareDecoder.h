#pragma once
// What the bare loops of the benchmarks decode with: the H.264 pictures of a file, each with the units
// before it (Annex B, start codes kept, the codec's input padding after it), and a libavcodec decoder
// with the session decoder's settings (slice threads, two of them; the loop filter skipped).
// Threads: the caller's.

#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/support/Media.h"

namespace farview::bench {

inline std::vector<farview::test::Bytes> bareH264Pictures(const std::string& video) {
  std::vector<farview::test::Bytes> packets;
  farview::test::Bytes pending;
  for (const farview::test::Bytes& unit : farview::test::annexBNalUnits(farview::test::readFile(video))) {
    pending.insert(pending.end(), {0, 0, 0, 1});
    pending.insert(pending.end(), unit.begin(), unit.end());
    const int type = unit[0] & 0x1F;
    if (type == 1 || type == 5) {
      pending.resize(pending.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packets.push_back(std::move(pending));
      pending.clear();
    }
  }
  return packets;
}

// An open decoder, or null.
inline AVCodecContext* openBareH264Decoder() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  context->skip_loop_filter = AVDISCARD_ALL;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 2;
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

}  // namespace farview::bench
