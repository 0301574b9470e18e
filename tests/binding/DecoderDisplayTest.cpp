// The decoder and the display at the same time: the receive thread queues pictures, the decoder thread
// decodes and publishes them, and the display (this thread, with the headless OpenGL ES 2 context)
// holds each new frame while the renderer uploads and draws it. Under ThreadSanitizer this checks that
// the frame handed over is never written while the display holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/video/VideoDecoder.h"
#include "engine/view/Renderer.h"
#include "tests/support/Media.h"
#include "tests/support/gl/RendererHarness.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;
using farview::test::HookCall;
using farview::test::HookRecorder;

VideoPacket packetOf(const Bytes& payload, bool key) {
  VideoPacket p;
  p.type = key ? 1 : 0;
  p.payload = payload.data();
  p.payloadLength = static_cast<uint32_t>(payload.size());
  return p;
}

TEST(DecoderDisplayThreads, EachNewFrameIsDrawnWhileTheNextAreDecoded) {
  constexpr int kWidth = 160, kHeight = 120, kRounds = 4;
  std::vector<Bytes> payloads;
  std::vector<bool> keys;
  size_t pictures = 0;
  for (const Bytes& nal : farview::test::annexBNalUnits(farview::test::readFile(farview::test::mediaFile(
           "decoder-display.h264", "-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 12 -c:v libx264 "
                                   "-profile:v baseline -bf 0 -pix_fmt yuv420p -f h264")))) {
    const int type = nal[0] & 0x1F;
    payloads.push_back(farview::test::withLengthPrefix(nal));
    keys.push_back(type == 5);
    pictures += type == 1 || type == 5;
  }
  std::string error;
  auto harness = farview::test::RendererHarness::create(kWidth, kHeight, &error);
  ASSERT_NE(harness, nullptr) << error;
  Tessera::ES2Renderer& renderer = harness->makeRenderer();

  HookRecorder::instance().clear();
  int client = 0;
  std::atomic<bool> yuv{true};
  VideoDecoder decoder(&client, "AVC1", yuv);
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < payloads.size(); ++i) decoder.decode_packet(packetOf(payloads[i], keys[i]));
    }
    decoder.waitUntilIdle();
    done = true;
  });

  int drawn = 0;
  int32_t last = -1;
  auto tick = [&] {
    if (const DisplayFrame* frame = decoder.holdFrame(); frame != nullptr && frame->number != last) {
      EXPECT_GT(frame->number, last);
      last = frame->number;
      renderer.prepare(frame->stride, frame->height, frame->width);
      Tessera::FramePlanes planes;
      for (int plane = 0; plane < 3; ++plane) {
        planes.data[plane] = frame->planes[plane];
        planes.lineSize[plane] = plane == 0 ? frame->stride : frame->stride / 2;
      }
      renderer.clear();
      renderer.drawFrame(&planes);
      renderer.finish();
      ++drawn;
    }
    decoder.releaseFrame();
  };
  while (!done) tick();
  receiver.join();
  tick();

  EXPECT_EQ(HookRecorder::instance().count(HookCall::RefreshView), kRounds * pictures);
  EXPECT_EQ(last, static_cast<int32_t>(kRounds * pictures) - 1);  // the newest is drawn at the end
  EXPECT_GE(drawn, 1);
  // What was drawn last is the test pattern, not an empty surface.
  const farview::device::RgbaImage image = harness->context->readPixels();
  EXPECT_NE(image.at(kWidth / 2, kHeight / 2)[3], 0);
  HookRecorder::instance().clear();
}

}  // namespace
