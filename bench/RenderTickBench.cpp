// One display tick on the headless device context (llvmpipe here), 720p and 1080p pictures on the
// device's 640 x 960 pixels: the project's tick (the OpenGL ES 2 renderer's clear, upload of the three
// planes and draw, until the graphics processor is done, then the context's present) against a bare
// ES2 upload and draw of the same planes, in interleaved rounds. Options: --rounds N (default 15),
// --ticks N a round (default 20).

#include <chrono>
#include <functional>
#include <string>

#include "bench/BareEs2.h"
#include "bench/Interleaved.h"
#include "tests/support/gl/RendererHarness.h"

namespace {

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 960;

double timed(int ticks, const std::function<void()>& tick) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) tick();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / ticks;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = int(farview::bench::option(argc, argv, "rounds", 15));
  const int ticks = int(farview::bench::option(argc, argv, "ticks", 20));
  std::string error;
  auto harness = farview::test::RendererHarness::create(kViewWidth, kViewHeight, &error);
  if (harness == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("render tick on %s\n", harness->context->rendererName().c_str());
  for (auto [width, height, name] : {std::tuple{1280, 720, "720p"}, std::tuple{1920, 1080, "1080p"}}) {
    const int lineSize = (width + 63) / 64 * 64;
    farview::test::YuvPicture picture(width, height, lineSize, lineSize / 2);
    for (int block = 0; block < 8; ++block) {
      picture.fill(block * (width / 8), 0, width / 8, height, static_cast<uint8_t>(40 + 20 * block),
                   static_cast<uint8_t>(90 + 10 * block), static_cast<uint8_t>(200 - 10 * block));
    }
    const float scaleY = static_cast<float>(kViewWidth) / width * height / kViewHeight;

    // Each side has a context of its own, so that neither disturbs the other's GL state.
    harness->context->makeCurrent();
    Tessera::ES2Renderer& renderer = harness->makeRenderer(2.0f);
    Tessera::FramePlanes planes = picture.planes();
    renderer.prepare(lineSize, height, width);
    renderer.setScaleX(static_cast<float>(lineSize) / width);
    renderer.setScaleY(scaleY);
    renderer.setTranslateY(1.0f - scaleY);
    auto project = [&] {
      harness->context->makeCurrent();
      return timed(ticks, [&] {
        renderer.clear();
        renderer.drawFrame(&planes);
        renderer.finish();
        harness->context->present();
      });
    };
    auto bareContext = farview::device::GlContext::create(kViewWidth, kViewHeight, &error);
    if (bareContext == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    farview::bench::BareEs2 bare;
    const uint8_t* bytes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
    auto reference = [&] {
      bareContext->makeCurrent();
      return timed(ticks, [&] { bare.drawPicture(bytes, lineSize, width, height, scaleY); });
    };
    farview::bench::compareInterleaved(std::string("render tick ") + name + " with present / bare ES2", "ms/tick",
                                       rounds, project, reference);
    // The bare program goes with its context; the renderer's context is current for the next size.
    bareContext->makeCurrent();
  }
  return 0;
}
