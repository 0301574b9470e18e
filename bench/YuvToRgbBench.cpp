// YUV 4:2:0 to 32-bit RGB at 720p and 1080p: ours against libyuv's I420ToARGB and libswscale, each
// writing bottom-up rows as ours does. Prints the time ratios at the end.

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/RatioReporter.h"
#include "engine/video/YuvToRgb.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}};

struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v, rgb;
  explicit Picture(Size s)
      : width(s.width), height(s.height), y(size_t(s.width) * s.height), u(y.size() / 4), v(y.size() / 4),
        rgb(y.size() * 4) {
    std::mt19937 random(3);
    for (uint8_t& b : y) b = uint8_t(16 + random() % 220);
    for (auto* plane : {&u, &v}) {
      for (uint8_t& b : *plane) b = uint8_t(16 + random() % 225);
    }
  }
  uint8_t* lastRow() { return rgb.data() + size_t(height - 1) * width * 4; }
};

void BM_Ours(benchmark::State& state) {
  Picture p(kSizes[state.range(0)]);
  for (auto _ : state) {
    convertYuv420ToRgb32(uint16_t(p.width), uint16_t(p.height), p.width, p.y.data(), p.u.data(), p.v.data(),
                                  p.rgb.data());
    benchmark::DoNotOptimize(p.rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibyuvI420ToARGB(benchmark::State& state) {
  Picture p(kSizes[state.range(0)]);
  for (auto _ : state) {
    libyuv::I420ToARGB(p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2, p.lastRow(),
                       -p.width * 4, p.width, p.height);
    benchmark::DoNotOptimize(p.rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Libswscale(benchmark::State& state) {
  Picture p(kSizes[state.range(0)]);
  SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGRA,
                                   SWS_POINT, nullptr, nullptr, nullptr);
  const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int srcStride[3] = {p.width, p.width / 2, p.width / 2};
  uint8_t* dst[1] = {p.lastRow()};
  const int dstStride[1] = {-p.width * 4};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride);
    benchmark::DoNotOptimize(p.rgb.data());
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Ours)->Arg(0)->Arg(1);
BENCHMARK(BM_LibyuvI420ToARGB)->Arg(0)->Arg(1);
BENCHMARK(BM_Libswscale)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  farview::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime ratios (below 1: ours is faster)\n");
  for (const char* arg : {"0", "1"}) {
    const std::string size = std::string(arg) == "0" ? "720p" : "1080p";
    reporter.printRatio("ours / libyuv I420ToARGB, " + size, std::string("BM_Ours/") + arg,
                        std::string("BM_LibyuvI420ToARGB/") + arg);
    reporter.printRatio("ours / libswscale, " + size, std::string("BM_Ours/") + arg,
                        std::string("BM_Libswscale/") + arg);
  }
  benchmark::Shutdown();
  return 0;
}
