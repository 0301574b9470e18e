// Feeds arbitrary picture and configuration messages to a video decoder, waits until it has decoded
// them, and reads the published frame as the display would.
// Input: one mode byte (bit 0: Theora instead of H.264; bit 1: RGB frames; bit 2: H.264 starts with a
// valid 64 x 48 SPS and PPS; bit 3: read the frame after every message), then up to 16 messages of
// [type & 3][16-bit little-endian length][payload], the last one cut to what remains.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/video/VideoDecoder.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {


// From a libx264 baseline stream of 64 x 48, with their 4-byte length prefixes.
const uint8_t kSps[] = {0, 0, 0, 23, 0x67, 0x42, 0xc0, 0x0a, 0xd9, 0x04, 0x7b, 0x01, 0x10, 0x00, 0x00,
                        0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x01, 0x40, 0xf1, 0x22, 0x64, 0x80};
const uint8_t kPps[] = {0, 0, 0, 5, 0x68, 0xcb, 0x83, 0xcb, 0x20};

void send(VideoDecoder& decoder, uint8_t type, const uint8_t* payload, size_t length) {
  VideoPacket packet;
  packet.type = type;
  packet.topWindow = 1;
  packet.sourceX = -1;
  packet.sourceWidth = 0xFFFF;
  packet.payload = payload;
  packet.payloadLength = static_cast<uint32_t>(length);
  decoder.decode_packet(packet);
}

// Touches every byte the display may read, so that the sanitizers see any bad plane.
unsigned readFrame(VideoDecoder& decoder, bool yuv) {
  unsigned sum = 0;
  if (const DisplayFrame* f = decoder.lockFrame()) {
    if (yuv) {
      for (int row = 0; row < f->height; ++row) sum += f->planes[0][row * f->stride + f->width - 1];
      for (int plane = 1; plane < 3; ++plane) {
        for (int row = 0; row < (f->height + 1) / 2; ++row) sum += f->planes[plane][row * (f->stride / 2) + (f->width - 1) / 2];
      }
    } else {
      const size_t bytes = size_t(f->width) * size_t(f->height) * 4;
      for (size_t i = 0; i < bytes; i += 61) sum += f->planes[0][i];
      sum += f->planes[0][bytes - 1];
    }
  }
  decoder.unlockFrame();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const bool theora = mode & 1;
  std::atomic<bool> yuv{(mode & 2) == 0};
  const bool readEach = mode & 8;

  farview::test::HookRecorder::instance().clear();
  int client = 0;
  volatile unsigned sink = 0;
  {
    VideoDecoder decoder(&client, theora ? "THER" : "AVC1", yuv, 8);
    if (!theora && (mode & 4)) {
      send(decoder, 0, kSps, sizeof kSps);
      send(decoder, 0, kPps, sizeof kPps);
    }
    for (int n = 0; n < 16 && size >= 3; ++n) {
      const uint8_t type = data[0] & 3;
      const size_t length = std::min<size_t>(size - 3, data[1] | data[2] << 8);
      // A copy of exactly the payload, so that a read past its end is caught.
      const std::vector<uint8_t> payload(data + 3, data + 3 + length);
      send(decoder, type, payload.empty() ? nullptr : payload.data(), payload.size());
      if (readEach) {
        decoder.waitUntilIdle();
        sink = sink + readFrame(decoder, yuv);
      }
      data += 3 + length;
      size -= 3 + length;
    }
    decoder.waitUntilIdle();
    sink = sink + readFrame(decoder, yuv);
  }
  return 0;
}
