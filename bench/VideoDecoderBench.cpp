// The video decoder at 720p and 1080p (libx264 baseline, no B-frames): the time from a picture
// message's receipt to its publication, against bare libavcodec decoding of the same packets with the
// same settings; and the process CPU time per picture while the decoder works (its thread and the
// codec's slice thread; the feeding thread only waits). Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "bench/RatioReporter.h"
#include "engine/video/AvcConfiguration.h"
#include "engine/video/VideoDecoder.h"
#include "tests/support/Media.h"
#include "tests/support/hooks/HookRecorder.h"

namespace {

using farview::test::Bytes;

struct Clip {
  Bytes sps, pps;                // with their length prefixes
  std::vector<Bytes> pictures;   // SEI and slices, with their length prefixes
  std::vector<bool> keys;
};

const Clip& clip(int index) {
  static Clip clips[2];
  static const char* sizes[2] = {"1280x720", "1920x1080"};
  Clip& c = clips[index];
  if (c.pictures.empty()) {
    const std::string size = sizes[index];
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
  }
  return c;
}

uint64_t processCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

VideoPacket packetOf(const Bytes& payload, bool key) {
  VideoPacket p;
  p.type = key ? 1 : 0;
  p.payload = payload.data();
  p.payloadLength = uint32_t(payload.size());
  return p;
}

// One picture at a time, as a display-paced stream: receipt to publication, from the frame's record.
void BM_DecoderReceiptToPublication(benchmark::State& state) {
  const Clip& c = clip(int(state.range(0)));
  int client = 0;
  std::atomic<bool> yuv{true};
  farview::test::HookRecorder::instance().clear();
  VideoDecoder decoder(&client, "AVC1", yuv);
  decoder.decode_packet(packetOf(c.sps, false));
  decoder.decode_packet(packetOf(c.pps, false));
  uint64_t pictures = 0, cpu = 0, latency = 0;
  for (auto _ : state) {
    uint64_t total = 0;
    const uint64_t cpuStart = processCpuMicroseconds();
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      decoder.decode_packet(packetOf(c.pictures[i], c.keys[i]));
      decoder.waitUntilIdle();
      if (const DisplayFrame* f = decoder.lockFrame()) total += f->decodeEnd - f->receiptTime;
      decoder.unlockFrame();
    }
    cpu += processCpuMicroseconds() - cpuStart;
    pictures += c.pictures.size();
    latency += total;
    state.SetIterationTime(double(total) / 1e6);
    farview::test::HookRecorder::instance().clear();
  }
  state.counters["us_per_picture"] = double(latency) / double(pictures);
  state.counters["cpu_us_per_picture"] = double(cpu) / double(pictures);
}

// The same packets through libavcodec alone, with the decoder's settings: time of send plus receive.
void BM_BareLibavcodec(benchmark::State& state) {
  const Clip& c = clip(int(state.range(0)));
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
  if (avcodec_open2(context, codec, nullptr) < 0) state.SkipWithError("cannot open the codec");
  std::vector<Bytes> padded;
  for (Bytes p : c.pictures) {
    p.resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    padded.push_back(std::move(p));
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  double seconds = 0;
  for (auto _ : state) {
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
    seconds += std::chrono::duration<double>(total).count();
    state.SetIterationTime(std::chrono::duration<double>(total).count());
  }
  state.counters["us_per_picture"] = seconds * 1e6 / double(state.iterations() * padded.size());
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

BENCHMARK(BM_DecoderReceiptToPublication)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLibavcodec)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  benchmark::Initialize(&argc, argv);
  farview::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTimes are per clip of 60 pictures. Ratio of receipt-to-publication over bare decoding:\n");
  reporter.printRatio("720p", "BM_DecoderReceiptToPublication/0/manual_time", "BM_BareLibavcodec/0/manual_time");
  reporter.printRatio("1080p", "BM_DecoderReceiptToPublication/1/manual_time", "BM_BareLibavcodec/1/manual_time");
  benchmark::Shutdown();
  return 0;
}
