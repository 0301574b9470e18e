#pragma once
// Test and benchmark support for drawing with the OpenGL ES 2 renderer on the headless device context:
// the shaders and loupe images of resources/, planar YUV pictures built in memory, and the ITU-R BT.601
// reference colours. Header only: it needs the engine and the device, which only the binding tests and
// the benchmarks link together.
// Threads: the thread that made the harness (its context is current there).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/gl/GlContext.h"
#include "device/gl/RgbaImage.h"
#include "engine/view/ES2Renderer.h"
#include "engine/view/GLRendererInitData.h"
#include "tests/support/TestPlatform.h"

namespace farview::test {

inline std::string resourcePath(const std::string& name) { return std::string(FARVIEW_SOURCE_DIR) + "/resources/" + name; }

inline std::string readResource(const std::string& name) {
  std::ifstream in(resourcePath(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A resource picture handed to the renderer as a device bitmap holds it: colour premultiplied by alpha.
class ResourceImage : public Tessera::GLRendererInitData::Image {
 public:
  explicit ResourceImage(const std::string& name) {
    std::string error;
    if (device::loadPng(resourcePath(name), &m_image, &error)) {
      m_image = m_image.premultiplied();
    }
  }
  int width() override { return m_image.width; }
  int height() override { return m_image.height; }
  const uint8_t* pixels() override { return m_image.pixels.empty() ? nullptr : m_image.pixels.data(); }
  bool loaded() const { return !m_image.pixels.empty(); }

 private:
  device::RgbaImage m_image;
};

// A headless context of width x height pixels with the renderer's inputs read from resources/.
struct RendererHarness {
  std::unique_ptr<device::GlContext> context;
  TestPlatform platform;
  ResourceImage loupe{"square_loupe.png"};
  ResourceImage loupeMask{"square_loupe_mask.png"};
  Tessera::GLRendererInitData data;
  std::unique_ptr<Tessera::ES2Renderer> renderer;

  // Null, with a reason, when the context cannot be made or a resource is missing.
  static std::unique_ptr<RendererHarness> create(int width, int height, std::string* error) {
    auto harness = std::make_unique<RendererHarness>();
    harness->context = device::GlContext::create(width, height, error);
    if (harness->context == nullptr) {
      return nullptr;
    }
    harness->data.loupeImage = &harness->loupe;
    harness->data.loupeMaskImage = &harness->loupeMask;
    harness->data.vertexShader = readResource("vertex.glsl");
    harness->data.fragmentShader = readResource("fragment.glsl");
    harness->data.loupeFragmentShader = readResource("loupe_fragment.glsl");
    if (!harness->loupe.loaded() || !harness->loupeMask.loaded() || harness->data.vertexShader.empty() ||
        harness->data.fragmentShader.empty() || harness->data.loupeFragmentShader.empty()) {
      *error = "resources missing under " + resourcePath("");
      return nullptr;
    }
    return harness;
  }

  // Makes the renderer from `data` (tests may change it first) with the viewport covering the surface
  // at `scale` pixels per point.
  Tessera::ES2Renderer& makeRenderer(float scale = 1.0f) {
    renderer.reset();
    renderer = std::make_unique<Tessera::ES2Renderer>(&platform, data);
    renderer->setViewport(context->width(), context->height(), scale);
    return *renderer;
  }

  ~RendererHarness() {
    if (context != nullptr) {
      context->makeCurrent();
    }
    renderer.reset();
  }
};

// A planar YUV 4:2:0 picture laid out as a decoder lays it out: rows of lineSize bytes (chroma rows of
// chromaLineSize bytes), the bytes after the picture's own columns being padding (zero unless set).
struct YuvPicture {
  int width;
  int height;
  int lineSize;
  int chromaLineSize;
  std::vector<uint8_t> y;
  std::vector<uint8_t> u;
  std::vector<uint8_t> v;

  YuvPicture(int width, int height, int lineSize, int chromaLineSize)
      : width(width),
        height(height),
        lineSize(lineSize),
        chromaLineSize(chromaLineSize),
        y(static_cast<size_t>(lineSize) * height, 0),
        u(static_cast<size_t>(chromaLineSize) * chromaHeight(), 0),
        v(static_cast<size_t>(chromaLineSize) * chromaHeight(), 0) {}

  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }

  // Paints the rectangle (in picture pixels; even corners keep chroma exact) one colour.
  void fill(int x0, int y0, int w, int h, uint8_t luma, uint8_t cb, uint8_t cr) {
    for (int row = y0; row < y0 + h; ++row) {
      std::fill_n(&y[static_cast<size_t>(row) * lineSize + x0], w, luma);
    }
    for (int row = y0 / 2; row < (y0 + h + 1) / 2; ++row) {
      std::fill_n(&u[static_cast<size_t>(row) * chromaLineSize + x0 / 2], (w + 1) / 2, cb);
      std::fill_n(&v[static_cast<size_t>(row) * chromaLineSize + x0 / 2], (w + 1) / 2, cr);
    }
  }

  // Copies a tightly packed yuv420p picture (as `ffmpeg -f rawvideo -pix_fmt yuv420p` writes it).
  void copyPacked(const std::vector<uint8_t>& raw) {
    const uint8_t* in = raw.data();
    for (int row = 0; row < height; ++row, in += width) {
      std::copy_n(in, width, &y[static_cast<size_t>(row) * lineSize]);
    }
    for (std::vector<uint8_t>* plane : {&u, &v}) {
      for (int row = 0; row < chromaHeight(); ++row, in += chromaWidth()) {
        std::copy_n(in, chromaWidth(), &(*plane)[static_cast<size_t>(row) * chromaLineSize]);
      }
    }
  }

  std::array<uint8_t, 3> yuvAt(int x, int row) const {
    return {y[static_cast<size_t>(row) * lineSize + x], u[static_cast<size_t>(row / 2) * chromaLineSize + x / 2],
            v[static_cast<size_t>(row / 2) * chromaLineSize + x / 2]};
  }

  Tessera::FramePlanes planes() const {
    Tessera::FramePlanes planes;
    planes.data[0] = y.data();
    planes.data[1] = u.data();
    planes.data[2] = v.data();
    planes.lineSize[0] = lineSize;
    planes.lineSize[1] = chromaLineSize;
    planes.lineSize[2] = chromaLineSize;
    return planes;
  }
};

// The colour of a YUV sample under ITU-R BT.601, limited range, rounded to 8 bits.
inline std::array<int, 3> bt601(std::array<uint8_t, 3> yuv) {
  const double l = 1.164383 * (yuv[0] - 16.0);
  const double cb = yuv[1] - 128.0;
  const double cr = yuv[2] - 128.0;
  auto clampRound = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0))); };
  return {clampRound(l + 1.596027 * cr), clampRound(l - 0.391762 * cb - 0.812968 * cr), clampRound(l + 2.017232 * cb)};
}

}  // namespace farview::test
