// One display tick of the OpenGL ES 2 renderer on the headless device context (llvmpipe here): the
// upload of a picture's three planes and the draw, until the graphics processor is done; and, for
// comparison, the redraw of a picture already uploaded. The view is the device's 640 x 960 pixels.
#include <benchmark/benchmark.h>

#include "tests/support/gl/RendererHarness.h"

namespace {

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 960;

void renderTick(benchmark::State& state, bool upload) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int lineSize = (width + 63) / 64 * 64;
  std::string error;
  auto harness = farview::test::RendererHarness::create(kViewWidth, kViewHeight, &error);
  if (harness == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  Tessera::ES2Renderer& renderer = harness->makeRenderer(2.0f);
  farview::test::YuvPicture picture(width, height, lineSize, lineSize / 2);
  for (int block = 0; block < 8; ++block) {
    picture.fill(block * (width / 8), 0, width / 8, height, static_cast<uint8_t>(40 + 20 * block),
                 static_cast<uint8_t>(90 + 10 * block), static_cast<uint8_t>(200 - 10 * block));
  }
  Tessera::FramePlanes planes = picture.planes();
  renderer.prepare(lineSize, height, width);
  // The picture fitted to the view's width, at the top.
  const float scaleY = static_cast<float>(kViewWidth) / width * height / kViewHeight;
  renderer.setScaleX(1.0f);
  renderer.setScaleY(scaleY);
  renderer.setTranslateY(1.0f - scaleY);
  for (int warm = 0; warm < 3; ++warm) {
    renderer.drawFrame(&planes);
  }
  renderer.finish();
  for (auto _ : state) {
    renderer.clear();
    benchmark::DoNotOptimize(renderer.drawFrame(upload ? &planes : nullptr));
    renderer.finish();
  }
  state.SetLabel(harness->context->rendererName());
  if (upload) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(lineSize) * height * 3 / 2);
  }
}

void BM_RenderTickUploadAndDraw(benchmark::State& state) { renderTick(state, true); }
void BM_RenderTickRedraw(benchmark::State& state) { renderTick(state, false); }

BENCHMARK(BM_RenderTickUploadAndDraw)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderTickRedraw)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
