// YUV 4:2:0 to 32-bit RGB at 720p and 1080p: ours (the kernel chosen at run time, and each kernel on
// its own) against libyuv's I420ToARGB and libswscale, each writing bottom-up rows as ours does, in
// interleaved rounds. Options: --rounds N (default 15), --repeat N conversions a round (default 20).

#include <libyuv.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/Interleaved.h"
#include "engine/video/YuvToRgb.h"

namespace {

struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v, rgb;
  Picture(int w, int h) : width(w), height(h), y(size_t(w) * h), u(y.size() / 4), v(y.size() / 4), rgb(y.size() * 4) {
    std::mt19937 random(3);
    for (uint8_t& b : y) b = uint8_t(16 + random() % 220);
    for (auto* plane : {&u, &v}) {
      for (uint8_t& b : *plane) b = uint8_t(16 + random() % 225);
    }
  }
  uint8_t* lastRow() { return rgb.data() + size_t(height - 1) * width * 4; }
};

// Microseconds per conversion over `repeat` conversions.
double timed(int repeat, const std::function<void()>& convert) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) convert();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / repeat;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = int(farview::bench::option(argc, argv, "rounds", 15));
  const int repeat = int(farview::bench::option(argc, argv, "repeat", 20));
  std::printf("YUV to RGB; kernel chosen at run time: %s\n", yuvKernelName(bestYuvKernel()));
  for (auto [width, height, name] : {std::tuple{1280, 720, "720p"}, std::tuple{1920, 1080, "1080p"}}) {
    Picture p(width, height);
    auto ours = [&](YuvKernel kernel) {
      return [&p, kernel, repeat] {
        return timed(repeat, [&] {
          convertYuv420ToRgb32With(kernel, uint16_t(p.width), uint16_t(p.height), p.width, p.y.data(), p.u.data(),
                                   p.v.data(), p.rgb.data());
        });
      };
    };
    auto libyuv = [&] {
      return timed(repeat, [&] {
        libyuv::I420ToARGB(p.y.data(), p.width, p.u.data(), p.width / 2, p.v.data(), p.width / 2, p.lastRow(),
                           -p.width * 4, p.width, p.height);
      });
    };
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    auto swscale = [&] {
      const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
      const int srcStride[3] = {p.width, p.width / 2, p.width / 2};
      uint8_t* dst[1] = {p.lastRow()};
      const int dstStride[1] = {-p.width * 4};
      return timed(repeat, [&] { sws_scale(sws, src, srcStride, 0, p.height, dst, dstStride); });
    };
    const std::string size = name;
    farview::bench::compareInterleaved("YUV to RGB " + size + ", ours / libyuv I420ToARGB", "us", rounds,
                                       ours(bestYuvKernel()), libyuv);
    farview::bench::compareInterleaved("YUV to RGB " + size + ", ours / libswscale", "us", rounds,
                                       ours(bestYuvKernel()), swscale);
    for (YuvKernel kernel : {YuvKernel::Scalar, YuvKernel::Sse2, YuvKernel::Avx2, YuvKernel::Avx512}) {
      if (!yuvKernelAvailable(kernel)) continue;
      farview::bench::compareInterleaved("YUV to RGB " + size + ", " + yuvKernelName(kernel) + " kernel / libyuv",
                                         "us", rounds, ours(kernel), libyuv);
    }
    sws_freeContext(sws);
  }
  return 0;
}
