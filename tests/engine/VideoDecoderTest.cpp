#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/video/VideoDecoder.h"
#include "engine/video/YuvToRgb.h"
#include "tests/support/Media.h"
#include "tests/support/Wait.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;
using farview::test::HookCall;
using farview::test::HookRecorder;
using farview::test::RawVideo;
using farview::test::waitUntil;

// An H.264 clip made by libx264 without B-frames, and its pictures as FFmpeg decodes them with the loop
// filter skipped.
struct H264Clip {
  std::vector<Bytes> nals;
  RawVideo decoded;
};

H264Clip h264Clip(const std::string& name, int width, int height, int frames, const std::string& encoderOptions) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto stream = farview::test::mediaFile(name + ".h264", "-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                                                             std::to_string(frames) +
                                                             " -c:v libx264 -threads 1 -bf 0 " + encoderOptions);
  auto raw = farview::test::mediaFile(name + ".yuv", "-skip_loop_filter all -threads 1 -i '" + stream.string() +
                                                         "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p");
  return {farview::test::annexBNalUnits(farview::test::readFile(stream)),
          farview::test::readRawVideo(raw, width, height)};
}

H264Clip baselineClip() { return h264Clip("baseline-64x48", 64, 48, 5, "-profile:v baseline -pix_fmt yuv420p"); }
H264Clip highClip() { return h264Clip("high-160x120", 160, 120, 5, "-profile:v high -pix_fmt yuv420p"); }

int nalType(const Bytes& nal) { return nal[0] & 0x1F; }
bool isSlice(const Bytes& nal) { return nalType(nal) == 1 || nalType(nal) == 5; }

// A picture message as the receive thread hands it over; the rectangle fields vary with `index`.
struct Message {
  Bytes payload;
  VideoPacket packet;
};

Message pictureMessage(Bytes payload, uint8_t type, int index) {
  Message m{std::move(payload), {}};
  m.packet.type = type;
  m.packet.topWindow = 10 + index;
  m.packet.sourceX = static_cast<int16_t>(-5 - index);
  m.packet.sourceY = 7;
  m.packet.sourceWidth = 65535;
  m.packet.sourceHeight = static_cast<uint16_t>(300 + index);
  m.packet.destinationWidth = 40000;
  m.packet.destinationHeight = 2;
  m.packet.serverTimestamp = 0x1122334455667788ull + index;
  m.packet.payload = m.payload.data();
  m.packet.payloadLength = static_cast<uint32_t>(m.payload.size());
  return m;
}

Message nalMessage(const Bytes& nal, int index = 0) {
  return pictureMessage(farview::test::withLengthPrefix(nal), nalType(nal) == 5 ? 1 : 0, index);
}

Message configurationMessage(Bytes payload) {
  Message m{std::move(payload), {}};
  m.packet.type = 2;
  m.packet.payload = m.payload.data();
  m.packet.payloadLength = static_cast<uint32_t>(m.payload.size());
  return m;
}

// The Y, U and V planes of a YUV frame, tightly packed.
Bytes yuvPlanes(const DisplayFrame& f) {
  Bytes out;
  auto copy = [&out](const uint8_t* plane, int lineSize, int width, int height) {
    for (int row = 0; row < height; ++row) out.insert(out.end(), plane + row * lineSize, plane + row * lineSize + width);
  };
  copy(f.planes[0], f.stride, f.width, f.height);
  copy(f.planes[1], f.stride / 2, (f.width + 1) / 2, (f.height + 1) / 2);
  copy(f.planes[2], f.stride / 2, (f.width + 1) / 2, (f.height + 1) / 2);
  return out;
}

// The 32-bit RGB conversion of a reference picture, into a zero-filled buffer as the decoder's.
Bytes rgbOf(const RawVideo& video, size_t frame) {
  const int w = video.width, h = video.height;
  const int lineSize = w + (w & 1);  // an even line size; the chroma line size is half of it
  const int chromaWidth = (w + 1) / 2, chromaHeight = (h + 1) / 2;
  Bytes y(size_t(lineSize) * h), u(size_t(lineSize / 2) * chromaHeight), v(u.size());
  const uint8_t* in = video.frames[frame].data();
  for (int row = 0; row < h; ++row, in += w) std::copy(in, in + w, y.begin() + row * lineSize);
  for (Bytes* plane : {&u, &v}) {
    for (int row = 0; row < chromaHeight; ++row, in += chromaWidth) {
      std::copy(in, in + chromaWidth, plane->begin() + row * (lineSize / 2));
    }
  }
  Bytes rgb(size_t(w) * h * 4);
  convertYuv420ToRgb32(uint16_t(w), uint16_t(h), lineSize, y.data(), u.data(), v.data(), rgb.data());
  return rgb;
}

struct Captured {
  DisplayFrame record;
  Bytes pixels;  // YUV planes, or the RGB buffer
};

// One decoder as a session client owns it, with the hooks recorded.
class Session {
 public:
  explicit Session(const char* codec, bool yuv = true, size_t queueLimit = VideoDecoder::kDefaultQueueLimit)
      : m_yuv(yuv) {
    HookRecorder::instance().clear();
    decoder = std::make_unique<VideoDecoder>(client(), codec, m_yuv, queueLimit);
  }

  ClientHandle client() { return &m_handleTarget; }
  void setYuv(bool yuv) { m_yuv = yuv; }

  // Hands the message over and waits until the decoder thread is done with it.
  void send(const Message& m) {
    decoder->decode_packet(m.packet);
    decoder->waitUntilIdle();
  }

  std::optional<Captured> current() {
    std::optional<Captured> out;
    if (const DisplayFrame* f = decoder->lockFrame()) {
      out = Captured{*f, {}};
      out->pixels = m_yuv ? yuvPlanes(*f) : Bytes(f->planes[0], f->planes[0] + size_t(f->width) * f->height * 4);
    }
    decoder->unlockFrame();
    return out;
  }

  size_t refreshes() const { return HookRecorder::instance().count(HookCall::RefreshView); }

  std::unique_ptr<VideoDecoder> decoder;

 private:
  int m_handleTarget = 0;
  std::atomic<bool> m_yuv;
};

// Feeds the clip's units in order; after each picture checks that it is published at once (no frame of
// delay), numbered from `firstNumber`, with the decoded pixels FFmpeg gives and the message's fields.
void expectClipDecodes(Session& s, const H264Clip& clip, bool yuv, int firstNumber = 0) {
  size_t picture = 0;
  for (const Bytes& nal : clip.nals) {
    Message m = nalMessage(nal, static_cast<int>(picture));
    s.send(m);
    if (!isSlice(nal)) continue;
    std::optional<Captured> frame = s.current();
    ASSERT_TRUE(frame) << "picture " << picture;
    EXPECT_EQ(frame->record.number, firstNumber + static_cast<int>(picture));
    EXPECT_EQ(frame->record.width, clip.decoded.width);
    EXPECT_EQ(frame->record.height, clip.decoded.height);
    EXPECT_GE(frame->record.stride, clip.decoded.width);
    EXPECT_TRUE(frame->pixels == (yuv ? clip.decoded.frames[picture] : rgbOf(clip.decoded, picture)))
        << "picture " << picture << " differs";
    EXPECT_EQ(frame->record.host.sourceX, -5 - static_cast<int>(picture));
    EXPECT_EQ(frame->record.host.sourceY, 7);
    EXPECT_EQ(frame->record.host.sourceWidth, 65535);
    EXPECT_EQ(frame->record.host.sourceHeight, 300 + static_cast<int>(picture));
    EXPECT_EQ(frame->record.host.destinationWidth, 40000);
    EXPECT_EQ(frame->record.host.destinationHeight, 2);
    EXPECT_EQ(frame->record.host.topWindow, 10 + static_cast<int>(picture));
    EXPECT_EQ(frame->record.serverTimestamp, m.packet.serverTimestamp);
    EXPECT_LE(frame->record.receiptTime, frame->record.decodeStart);
    EXPECT_LE(frame->record.decodeStart, frame->record.decodeEnd);
    ++picture;
  }
  EXPECT_EQ(picture, clip.decoded.frames.size());
}

TEST(VideoDecoder, H264PicturesAreBitExactAndPublishedWithoutDelay) {
  struct Case {
    const char* name;
    H264Clip clip;
    bool yuv;
  };
  for (const Case& c : {Case{"baseline yuv", baselineClip(), true}, Case{"high yuv", highClip(), true},
                        Case{"baseline rgb", baselineClip(), false}, Case{"high rgb", highClip(), false}}) {
    SCOPED_TRACE(c.name);
    Session s("AVC1", c.yuv);
    expectClipDecodes(s, c.clip, c.yuv);
    EXPECT_EQ(s.refreshes(), c.clip.decoded.frames.size());
    for (const HookCall& call : HookRecorder::instance().calls(HookCall::RefreshView)) EXPECT_EQ(call.client, s.client());
  }
}

TEST(VideoDecoder, H264PicturesBeforeBothParameterSetsAreDropped) {
  const H264Clip clip = baselineClip();
  const Bytes& sps = clip.nals[0];
  const Bytes& pps = clip.nals[1];
  ASSERT_EQ(nalType(sps), 7);
  ASSERT_EQ(nalType(pps), 8);
  Session s("AVC1");
  s.send(nalMessage(pps));  // before any SPS: dropped and not kept
  for (const Bytes& nal : clip.nals) {
    if (isSlice(nal)) s.send(nalMessage(nal));
  }
  s.send(nalMessage(sps));
  s.send(configurationMessage({1, 2, 3}));  // with only the SPS seen, changes nothing
  for (const Bytes& nal : clip.nals) {
    if (isSlice(nal)) s.send(nalMessage(nal));  // SPS alone: still dropped
  }
  EXPECT_EQ(s.refreshes(), 0u);
  EXPECT_FALSE(s.current());

  // The PPS completes the record with the SPS sent before; the stream then decodes from its first picture.
  H264Clip rest = clip;
  rest.nals.erase(rest.nals.begin());
  expectClipDecodes(s, rest, true);
}

TEST(VideoDecoder, ConfigurationAfterBothParameterSetsRestartsTheRecord) {
  for (bool yuv : {true, false}) {
    SCOPED_TRACE(yuv ? "yuv" : "rgb");
    const H264Clip first = baselineClip();
    const H264Clip second = highClip();
    Session s("AVC1", yuv);
    expectClipDecodes(s, first, yuv);
    const int published = static_cast<int>(first.decoded.frames.size());

    // Pictures queued behind a busy display are dropped by the configuration message.
    s.decoder->lockFrame();
    for (const Bytes& nal : first.nals) {
      if (isSlice(nal)) s.decoder->decode_packet(nalMessage(nal).packet);
    }
    s.decoder->decode_packet(configurationMessage({}).packet);
    s.decoder->unlockFrame();
    s.decoder->waitUntilIdle();
    EXPECT_LE(s.refreshes(), first.decoded.frames.size() + 1);
    const int next = s.current()->record.number + 1;
    EXPECT_LE(next, published + 1);

    // Waiting for a new SPS: pictures are dropped, the frame stays.
    s.send(nalMessage(first.nals.back()));
    EXPECT_EQ(s.current()->record.number, next - 1);
    // A new SPS and PPS reopen the codec: YUV frames point into codec memory and are forgotten; an RGB
    // frame stays published.
    s.send(nalMessage(second.nals[0]));
    EXPECT_TRUE(s.current());
    s.send(nalMessage(second.nals[1]));
    EXPECT_EQ(s.current().has_value(), !yuv);

    // Numbers go on; the new size replaces the RGB buffers.
    H264Clip rest = second;
    rest.nals.erase(rest.nals.begin(), rest.nals.begin() + 2);
    expectClipDecodes(s, rest, yuv, next);
  }
}

TEST(VideoDecoder, PicturesNotPlanar420With8BitSamplesAreRefused) {
  for (const char* format : {"yuv422p", "yuv444p", "yuv420p10le"}) {
    SCOPED_TRACE(format);
    const H264Clip clip = h264Clip(std::string("refused-") + format, 64, 48, 2,
                                   std::string("-pix_fmt ") + format);
    for (bool yuv : {true, false}) {
      Session s("AVC1", yuv);
      for (const Bytes& nal : clip.nals) s.send(nalMessage(nal));
      EXPECT_EQ(s.refreshes(), 0u);
      EXPECT_FALSE(s.current());
      size_t refusals = 0;
      for (const HookCall& call : HookRecorder::instance().calls(HookCall::Log)) {
        refusals += call.text.find("Refused decoded picture") != std::string::npos;
      }
      EXPECT_EQ(refusals, 1u);
    }
  }
}

TEST(VideoDecoder, PicturesLargerThan4096By4096PixelsAreNotDecoded) {
  auto stream = farview::test::mediaFile("oversized-8192x2064.h264",
                                         "-f lavfi -i color=c=black:size=8192x2064:rate=25 -frames:v 1 -c:v libx264 "
                                         "-preset ultrafast -threads 1 -pix_fmt yuv420p");
  Session s("AVC1");
  for (const Bytes& nal : farview::test::annexBNalUnits(farview::test::readFile(stream))) s.send(nalMessage(nal));
  EXPECT_EQ(s.refreshes(), 0u);
  EXPECT_FALSE(s.current());
}

TEST(VideoDecoder, MalformedMessagesAreRefusedAndTheStreamGoesOn) {
  const H264Clip clip = baselineClip();
  Session s("AVC1");
  for (const Bytes& payload : {Bytes{}, Bytes{0, 0, 0, 1}, Bytes{0, 0, 0, 4, 0x67, 0x42, 0xC0},  // short
                               Bytes{0, 0, 0, 0, 0x68}}) {  // a PPS before an SPS
    s.send(pictureMessage(payload, 0, 0));
  }
  Bytes hugeSps = {0, 1, 0, 0, 0x67, 0x42, 0xC0, 0x0A};
  hugeSps.resize(4 + 65536, 0xFF);
  s.send(pictureMessage(hugeSps, 0, 0));
  for (uint8_t type : {3, 5, 7, 255}) s.send(pictureMessage(farview::test::withLengthPrefix(clip.nals[0]), type, 0));
  EXPECT_EQ(s.refreshes(), 0u);
  EXPECT_GE(HookRecorder::instance().count(HookCall::Log), 2u);
  expectClipDecodes(s, clip, true);
}

// The Theora clip's header packets as one configuration payload, in either form the codec library
// reads: each header after its 16-bit big-endian length, or Xiph lacing.
Bytes theoraConfiguration(const std::vector<Bytes>& headers, bool xiphLacing) {
  Bytes out;
  if (xiphLacing) {
    out.push_back(2);
    for (size_t i = 0; i < 2; ++i) {
      for (size_t n = headers[i].size(); ; n -= 255) {
        out.push_back(static_cast<uint8_t>(std::min<size_t>(n, 255)));
        if (n < 255) break;
      }
    }
    for (const Bytes& h : headers) out.insert(out.end(), h.begin(), h.end());
  } else {
    for (const Bytes& h : headers) {
      out.push_back(static_cast<uint8_t>(h.size() >> 8));
      out.push_back(static_cast<uint8_t>(h.size()));
      out.insert(out.end(), h.begin(), h.end());
    }
  }
  return out;
}

struct TheoraClip {
  std::vector<Bytes> headers;
  std::vector<Bytes> pictures;
  RawVideo decoded;
};

TheoraClip theoraClip(int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto ogg = farview::test::mediaFile("theora-" + size + ".ogg", "-f lavfi -i testsrc=size=" + size +
                                                                     ":rate=25 -frames:v 5 -c:v libtheora -q:v 6 "
                                                                     "-pix_fmt yuv420p");
  auto raw = farview::test::mediaFile("theora-" + size + ".yuv", "-threads 1 -i '" + ogg.string() +
                                                                     "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p");
  std::vector<Bytes> packets = farview::test::oggPackets(farview::test::readFile(ogg));
  TheoraClip clip{{}, {}, farview::test::readRawVideo(raw, width, height)};
  EXPECT_EQ(packets.size(), 3 + clip.decoded.frames.size());
  clip.headers.assign(packets.begin(), packets.begin() + 3);
  clip.pictures.assign(packets.begin() + 3, packets.end());
  return clip;
}

TEST(VideoDecoder, TheoraDecodesFromItsConfigurationAndIgnoresPicturesBeforeIt) {
  const TheoraClip clip = theoraClip(64, 48);
  for (bool xiphLacing : {false, true}) {
    SCOPED_TRACE(xiphLacing ? "xiph lacing" : "16-bit lengths");
    Session s("THER");
    for (const Bytes& picture : clip.pictures) s.send(pictureMessage(picture, 0, 0));
    EXPECT_EQ(s.refreshes(), 0u);

    testing::internal::CaptureStderr();
    s.send(configurationMessage({0x80, 't', 'h', 'e', 'o', 'r', 'a'}));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().ends_with("Failed to open codec context\n"));
    s.send(pictureMessage(clip.pictures[0], 1, 0));
    EXPECT_EQ(s.refreshes(), 0u);

    s.send(configurationMessage(theoraConfiguration(clip.headers, xiphLacing)));
    s.send(pictureMessage({}, 0, 0));  // an empty picture is no picture
    for (size_t i = 0; i < clip.pictures.size(); ++i) {
      s.send(pictureMessage(clip.pictures[i], i == 0 ? 1 : 0, static_cast<int>(i)));
      std::optional<Captured> frame = s.current();
      ASSERT_TRUE(frame);
      EXPECT_EQ(frame->record.number, static_cast<int>(i));
      EXPECT_TRUE(frame->pixels == clip.decoded.frames[i]) << "picture " << i << " differs";
    }
    EXPECT_EQ(s.refreshes(), clip.decoded.frames.size());
  }
}

// The server may configure the stream again with the parameter sets it sent before. A codec that has
// been given no picture since it opened is already what a reopen would make, and is kept; one that has
// decoded anything, or a different record, opens a new one. Either way the stream decodes bit-exactly
// from its next key picture, and the frames are forgotten (YUV) or kept (RGB) as on any reopen.
TEST(VideoDecoder, AConfigurationRepeatedBeforeAnyPictureKeepsTheCodec) {
  const H264Clip clip = baselineClip();
  const H264Clip other = highClip();
  H264Clip pictures = clip;
  pictures.nals.erase(pictures.nals.begin(), pictures.nals.begin() + 2);
  auto configure = [](Session& s, const H264Clip& with) {
    s.send(configurationMessage({}));
    s.send(nalMessage(with.nals[0]));
    s.send(nalMessage(with.nals[1]));
  };
  for (bool yuv : {true, false}) {
    SCOPED_TRACE(yuv ? "yuv" : "rgb");
    Session s("AVC1", yuv);
    configure(s, clip);
    configure(s, clip);
    EXPECT_EQ(s.decoder->contextsOpened(), 1u);
    expectClipDecodes(s, pictures, yuv);
    const int next = static_cast<int>(pictures.decoded.frames.size());

    configure(s, clip);  // after pictures: a new codec
    EXPECT_EQ(s.decoder->contextsOpened(), 2u);
    EXPECT_EQ(s.current().has_value(), !yuv);
    configure(s, clip);  // nothing decoded since: kept, and the frame goes or stays as on a reopen
    EXPECT_EQ(s.decoder->contextsOpened(), 2u);
    EXPECT_EQ(s.current().has_value(), !yuv);
    expectClipDecodes(s, pictures, yuv, next);

    // A different record always opens a new codec, decoded from or not.
    configure(s, other);
    configure(s, clip);
    EXPECT_EQ(s.decoder->contextsOpened(), 4u);
    expectClipDecodes(s, pictures, yuv, 2 * next);
  }

  const TheoraClip theora = theoraClip(64, 48);
  Session s("THER");
  const Message configuration = configurationMessage(theoraConfiguration(theora.headers, false));
  s.send(configuration);
  s.send(configuration);
  EXPECT_EQ(s.decoder->contextsOpened(), 1u);
  for (size_t i = 0; i < theora.pictures.size(); ++i) {
    s.send(pictureMessage(theora.pictures[i], i == 0 ? 1 : 0, static_cast<int>(i)));
    ASSERT_TRUE(s.current());
    EXPECT_TRUE(s.current()->pixels == theora.decoded.frames[i]) << "picture " << i << " differs";
  }
  s.send(configuration);
  EXPECT_EQ(s.decoder->contextsOpened(), 2u);
  s.send(pictureMessage(theora.pictures[0], 1, 0));
  ASSERT_TRUE(s.current());
  EXPECT_TRUE(s.current()->pixels == theora.decoded.frames[0]);
}

TEST(VideoDecoder, OddSizedRgbFramesLeaveTheUnconvertedEdgeZero) {
  const TheoraClip clip = theoraClip(63, 47);
  Session s("THER", false);
  s.send(configurationMessage(theoraConfiguration(clip.headers, false)));
  for (size_t i = 0; i < clip.pictures.size(); ++i) {
    s.send(pictureMessage(clip.pictures[i], 0, 0));
    std::optional<Captured> frame = s.current();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->record.width, 63);
    ASSERT_EQ(frame->record.height, 47);
    EXPECT_TRUE(frame->pixels == rgbOf(clip.decoded, i)) << "picture " << i << " differs";
    // The last column and the picture's last row (output row 0) are not converted: they stay zero.
    for (int x = 0; x < 63; ++x) EXPECT_EQ(frame->pixels[x * 4 + 1], 0) << x;
    for (int row = 0; row < 47; ++row) EXPECT_EQ(frame->pixels[(row * 63 + 62) * 4 + 1], 0) << row;
  }
}

TEST(VideoDecoder, QueueOverflowDropsToTheNextKeyPictureAndRecovers) {
  // Key pictures every 4; the display holds the pool while 11 pictures arrive, so the queue of 3
  // overflows: what was queued is dropped and decoding resumes at the next key picture.
  const H264Clip clip =
      h264Clip("keyint4-64x48", 64, 48, 11, "-profile:v baseline -g 4 -keyint_min 4 -sc_threshold 0");
  Session s("AVC1", true, 3);
  size_t pictures = 0;
  bool locked = false;
  for (const Bytes& nal : clip.nals) {
    if (isSlice(nal) && !locked) {
      s.decoder->lockFrame();
      locked = true;
    }
    pictures += isSlice(nal);
    s.decoder->decode_packet(nalMessage(nal).packet);
  }
  s.decoder->unlockFrame();
  s.decoder->waitUntilIdle();
  ASSERT_EQ(pictures, 11u);
  EXPECT_LT(s.refreshes(), pictures);
  std::optional<Captured> frame = s.current();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->pixels == clip.decoded.frames.back());
  EXPECT_EQ(frame->record.number + 1, static_cast<int>(s.refreshes()));
  EXPECT_GE(HookRecorder::instance().count(HookCall::Log), 1u);
}

TEST(VideoDecoderThreads, DisplayReadsConsistentFramesWhileDecoding) {
  const H264Clip clip = highClip();
  Session s("AVC1");
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int round = 0; round < 4; ++round) {
      for (const Bytes& nal : clip.nals) s.decoder->decode_packet(nalMessage(nal).packet);
    }
    s.decoder->waitUntilIdle();
    done = true;
  });
  int checked = 0;
  auto check = [&] {
    if (const DisplayFrame* f = s.decoder->lockFrame()) {
      const size_t picture = static_cast<size_t>(f->number) % clip.decoded.frames.size();
      EXPECT_TRUE(yuvPlanes(*f) == clip.decoded.frames[picture]) << "frame " << f->number;
      ++checked;
    }
    s.decoder->unlockFrame();
  };
  while (!done) check();
  receiver.join();
  check();
  EXPECT_EQ(s.refreshes(), 4 * clip.decoded.frames.size());
  EXPECT_GT(checked, 0);
}

TEST(VideoDecoderThreads, DestructionWaitsForThePictureInProgressAndDropsTheQueue) {
  const H264Clip clip = highClip();
  auto s = std::make_unique<Session>("AVC1");
  // The first publication waits inside the refresh hook until the test opens the gate.
  std::mutex gate;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  HookRecorder::instance().onCall = [&](const HookCall& call) {
    if (call.kind != HookCall::RefreshView) return;
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  };
  for (const Bytes& nal : clip.nals) s->decoder->decode_packet(nalMessage(nal).packet);
  {
    std::unique_lock<std::mutex> lock(gate);
    changed.wait(lock, [&] { return entered; });
  }

  std::atomic<bool> released{false};
  VideoDecoder* decoder = s->decoder.get();  // alive until the destroyer's join returns
  std::thread destroyer([&] {
    s->decoder.reset();
    EXPECT_TRUE(released.load()) << "the destructor returned while a picture was being published";
  });
  // The destructor empties the queue, then forgets the published frame.
  EXPECT_TRUE(waitUntil([&] {
    const bool forgotten = decoder->lockFrame() == nullptr;
    decoder->unlockFrame();
    return forgotten;
  }));
  released = true;
  {
    std::lock_guard<std::mutex> lock(gate);
    open = true;
  }
  changed.notify_all();
  destroyer.join();
  HookRecorder::instance().onCall = nullptr;
  // Only the picture in progress was published.
  EXPECT_EQ(s->refreshes(), 1u);
}

// The display holds a frame while the whole clip is decoded: the decoder neither waits for it nor
// writes into it, and every newer picture is published.
TEST(VideoDecoderThreads, AHeldFrameStaysAsItIsWhileNewerPicturesArePublished) {
  for (bool yuv : {true, false}) {
    SCOPED_TRACE(yuv ? "yuv" : "rgb");
    const H264Clip clip = highClip();
    Session s("AVC1", yuv);
    size_t next = 0;
    // Up to the first picture.
    while (next < clip.nals.size()) {
      const Bytes& nal = clip.nals[next++];
      s.send(nalMessage(nal));
      if (isSlice(nal)) break;
    }
    const DisplayFrame* held = s.decoder->holdFrame();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->number, 0);
    const DisplayFrame copy = *held;
    auto pixels = [&] {
      return yuv ? yuvPlanes(copy) : Bytes(copy.planes[0], copy.planes[0] + size_t(copy.width) * copy.height * 4);
    };
    const Bytes before = pixels();
    EXPECT_TRUE(before == (yuv ? clip.decoded.frames[0] : rgbOf(clip.decoded, 0)));

    // The rest of the clip while the frame is held; waitUntilIdle returns because nothing waits for
    // the display.
    for (; next < clip.nals.size(); ++next) s.decoder->decode_packet(nalMessage(clip.nals[next]).packet);
    s.decoder->waitUntilIdle();
    EXPECT_EQ(s.refreshes(), clip.decoded.frames.size());
    EXPECT_EQ(held->number, 0);
    EXPECT_TRUE(pixels() == before) << "the held frame was written";
    std::optional<Captured> newest = s.current();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->record.number, static_cast<int>(clip.decoded.frames.size()) - 1);
    EXPECT_NE(newest->record.planes[0], copy.planes[0]);
    s.decoder->releaseFrame();
  }
}

// A display that keeps each frame until the decoder has published a newer one, on its own thread,
// while the receive thread queues the clip four times over: the kept frame stays whole and unchanged
// meanwhile, and no picture is lost for the display's sake.
// The receive thread's part: queues the clip `rounds` times, waits until all of it is decoded, then
// sets `done`.
std::thread queueOnReceiveThread(Session& s, const H264Clip& clip, int rounds, std::atomic<bool>& done) {
  return std::thread([&s, &clip, rounds, &done] {
    for (int round = 0; round < rounds; ++round) {
      for (const Bytes& nal : clip.nals) s.decoder->decode_packet(nalMessage(nal).packet);
    }
    s.decoder->waitUntilIdle();
    done = true;
  });
}

TEST(VideoDecoderThreads, AFrameKeptByTheDisplayStaysWholeWhileNewerOnesArePublished) {
  const H264Clip clip = highClip();
  Session s("AVC1");
  std::atomic<bool> done{false};
  std::thread receiver = queueOnReceiveThread(s, clip, 4, done);
  int kept = 0;
  for (bool last = false; !last;) {
    last = done;
    const DisplayFrame* f = s.decoder->holdFrame();
    if (f != nullptr) {
      const Bytes& expected = clip.decoded.frames[static_cast<size_t>(f->number) % clip.decoded.frames.size()];
      EXPECT_TRUE(yuvPlanes(*f) == expected) << "frame " << f->number;
      // Until a newer picture is out (or the stream is over), then the same bytes again.
      const size_t published = static_cast<size_t>(f->number) + 1;
      waitUntil([&] { return done || s.refreshes() > published; });
      EXPECT_TRUE(yuvPlanes(*f) == expected) << "frame " << f->number << " changed while kept";
      ++kept;
    }
    s.decoder->releaseFrame();
  }
  receiver.join();
  EXPECT_EQ(s.refreshes(), 4 * clip.decoded.frames.size());
  EXPECT_GT(kept, 0);
}

}  // namespace
