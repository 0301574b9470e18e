// The video decoder at 720p and 1080p (libx264 baseline, no B-frames): the time from a picture
// message's receipt to its publication, against bare libavcodec decoding of the same packets with the
// same settings (slice threads, 2 threads, loop filter skipped) on a thread of the same scheduling as
// the decoder thread (round-robin real-time at the highest priority, where allowed), in interleaved
// rounds of one clip of 60 pictures each. Options: --rounds N (default 9).

#include <atomic>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "bench/Interleaved.h"
#include "engine/video/AvcConfiguration.h"
#include "engine/video/VideoDecoder.h"
#include "tests/support/Media.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;

struct Clip {
  Bytes sps, pps;                // with their length prefixes
  std::vector<Bytes> pictures;   // slices, with their length prefixes
  std::vector<bool> keys;
};

Clip clip(const std::string& size) {
  Clip c;
  auto stream = farview::test::mediaFile("bench-" + size + ".h264", "-f lavfi -i testsrc2=size=" + size +
                                                                        ":rate=30 -frames:v 60 -c:v libx264 "
                                                                        "-profile:v baseline -bf 0 -pix_fmt yuv420p");
  for (const Bytes& nal : farview::test::annexBNalUnits(farview::test::readFile(stream))) {
    const int type = nal[0] & 0x1F;
    Bytes payload = farview::test::withLengthPrefix(nal);
    if (type == 7 && c.sps.empty()) c.sps = payload;
    if (type == 8 && c.pps.empty()) c.pps = payload;
    if (type == 1 || type == 5) {
      c.pictures.push_back(payload);
      c.keys.push_back(type == 5);
    }
  }
  return c;
}

VideoPacket packetOf(const Bytes& payload, bool key) {
  VideoPacket p;
  p.type = key ? 1 : 0;
  p.payload = payload.data();
  p.payloadLength = uint32_t(payload.size());
  return p;
}

double bareDecode(const Clip& c);

// One picture at a time, as a display-paced stream: receipt to publication from the frame's record,
// microseconds a picture. A new decoder each round, as a new session has.
double decoderRound(const Clip& c) {
  int client = 0;
  std::atomic<bool> yuv{true};
  farview::test::HookRecorder::instance().clear();
  VideoDecoder decoder(&client, "AVC1", yuv);
  decoder.decode_packet(packetOf(c.sps, false));
  decoder.decode_packet(packetOf(c.pps, false));
  uint64_t total = 0;
  for (size_t i = 0; i < c.pictures.size(); ++i) {
    decoder.decode_packet(packetOf(c.pictures[i], c.keys[i]));
    decoder.waitUntilIdle();
    if (const DisplayFrame* f = decoder.lockFrame()) total += f->decodeEnd - f->receiptTime;
    decoder.unlockFrame();
  }
  farview::test::HookRecorder::instance().clear();
  return double(total) / double(c.pictures.size());
}

// The same packets through libavcodec alone, with the decoder's settings: send plus receive, on a
// thread scheduled as the decoder thread is (the codec's own threads inherit it).
double bareRound(const Clip& c) {
  double result = 0;
  std::thread decoding([&] {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    pthread_setschedparam(pthread_self(), SCHED_RR, &param);  // refused without the right: both keep the default
    result = bareDecode(c);
  });
  decoding.join();
  return result;
}

double bareDecode(const Clip& c) {
  AvcConfiguration avc;
  avc.addSps(c.sps.data(), c.sps.size());
  avc.addPps(c.pps.data(), c.pps.size());
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->skip_loop_filter = AVDISCARD_ALL;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 2;
  context->extradata = static_cast<uint8_t*>(av_mallocz(avc.record().size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(avc.record().begin(), avc.record().end(), context->extradata);
  context->extradata_size = int(avc.record().size());
  if (avcodec_open2(context, codec, nullptr) < 0) {
    std::fprintf(stderr, "cannot open the codec\n");
    std::exit(1);
  }
  std::vector<Bytes> padded;
  for (Bytes p : c.pictures) {
    p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    padded.push_back(std::move(p));
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::chrono::steady_clock::duration total{};
  for (size_t i = 0; i < padded.size(); ++i) {
    const auto start = std::chrono::steady_clock::now();
    packet->data = padded[i].data();
    packet->size = int(c.pictures[i].size());
    avcodec_send_packet(context, packet);
    avcodec_receive_frame(context, frame);
    total += std::chrono::steady_clock::now() - start;
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return std::chrono::duration<double, std::micro>(total).count() / double(padded.size());
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  const int rounds = int(farview::bench::option(argc, argv, "rounds", 9));
  for (const char* size : {"1280x720", "1920x1080"}) {
    const Clip c = clip(size);
    farview::bench::compareInterleaved(std::string("decode to published frame ") + size + " / bare libavcodec",
                                       "us/picture", rounds, [&] { return decoderRound(c); },
                                       [&] { return bareRound(c); });
  }
  return 0;
}
