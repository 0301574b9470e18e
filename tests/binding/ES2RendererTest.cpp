// The OpenGL ES 2 renderer drawing on the headless device context (Mesa llvmpipe in CI): where the
// picture lands, its colours, the texture-set rule, the loupe and shader failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/view/FramePlacement.h"
#include "engine/view/PageInfo.h"
#include "tests/support/gl/RendererHarness.h"

namespace {

using farview::device::RgbaImage;
using farview::test::bt601;
using farview::test::RendererHarness;
using farview::test::YuvPicture;

constexpr int kSurfaceWidth = 320;
constexpr int kSurfaceHeight = 480;
constexpr int kFrameWidth = 200;
constexpr int kFrameHeight = 120;
constexpr int kLineSize = 256;  // as a decoder aligns rows; the padding stays zero, which draws green

// A failure to make the context fails the test: CI has no GPU and relies on llvmpipe.
std::unique_ptr<RendererHarness> makeHarness() {
  std::string error;
  auto harness = RendererHarness::create(kSurfaceWidth, kSurfaceHeight, &error);
  EXPECT_NE(harness, nullptr) << error;
  return harness;
}

// Four flat blocks (red, green, blue, grey quadrants), encoded by libx264 and decoded back to raw
// yuv420p by the ffmpeg command, laid out with padded rows as the decoder hands pictures over.
const YuvPicture& blockPicture() {
  static const YuvPicture picture = [] {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("farview-renderer-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string h264 = (dir / "blocks.h264").string();
    const std::string raw = (dir / "blocks.yuv").string();
    const std::string encode =
        "ffmpeg -v error -y -f lavfi -i 'color=c=0xB0B0B0:s=200x120:d=1,format=yuv420p,"
        "drawbox=x=0:y=0:w=100:h=60:color=0xD02828:t=fill,drawbox=x=100:y=0:w=100:h=60:color=0x28B040:t=fill,"
        "drawbox=x=0:y=60:w=100:h=60:color=0x3048D0:t=fill' -frames:v 1 -c:v libx264 -qp 0 '" +
        h264 + "' && ffmpeg -v error -y -i '" + h264 + "' -f rawvideo -pix_fmt yuv420p '" + raw + "'";
    YuvPicture result(kFrameWidth, kFrameHeight, kLineSize, kLineSize / 2);
    if (std::system(encode.c_str()) == 0) {
      std::ifstream in(raw, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.size() == static_cast<size_t>(kFrameWidth * kFrameHeight * 3 / 2)) {
        result.copyPacked(bytes);
      }
    }
    std::filesystem::remove_all(dir);
    return result;
  }();
  return picture;
}

std::array<int, 4> pixel(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

void expectColour(const RgbaImage& image, int x, int y, std::array<int, 3> expected, const std::string& where) {
  std::array<int, 4> actual = pixel(image, x, y);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(actual[c], expected[c], 2) << where << " at (" << x << ", " << y << ") channel " << c;
  }
  EXPECT_EQ(actual[3], 255) << where << " at (" << x << ", " << y << ")";
}

bool drawn(const RgbaImage& image, int x, int y) { return image.at(x, y)[3] != 0; }

// The first and last drawn pixel on the line from (x, y) in steps of (dx, dy) to the image's edge.
std::pair<int, int> drawnSpan(const RgbaImage& image, int x, int y, int dx, int dy) {
  int first = -1;
  int last = -1;
  for (int i = 0; x < image.width && y < image.height; ++i, x += dx, y += dy) {
    if (drawn(image, x, y)) {
      first = first < 0 ? i : first;
      last = i;
    }
  }
  return {first, last};
}

void setTransform(Tessera::Renderer& renderer, const Tessera::QuadTransform& transform) {
  renderer.setTranslateX(transform.translateX);
  renderer.setTranslateY(transform.translateY);
  renderer.setScaleX(transform.scaleX);
  renderer.setScaleY(transform.scaleY);
}

TEST(ES2Renderer, PictureLandsWhereThePageGeometryPutsItInBt601Colours) {
  const YuvPicture& picture = blockPicture();
  ASSERT_EQ(picture.yuvAt(50, 30)[0] != 0, true) << "ffmpeg did not make the block picture";
  struct Case {
    const char* name;
    float pixelsPerPoint;
    float viewWidth, viewHeight;  // points
    float srcX, srcY, srcWidth, pageScale, offsetX, offsetY;
    int hostX, hostY, hostWidth;
    int left, top, width, height;  // expected, surface pixels
  };
  const Case cases[] = {
      {"one to one", 1, 320, 480, 0, 0, 320, 1, 0, 0, 10, 20, 200, 10, 20, 200, 120},
      {"zoomed and scrolled", 1, 320, 480, 50, 30, 160, 2, 4, 6, 60, 40, 100, 16, 14, 200, 120},
      {"two pixels a point", 2, 160, 240, 0, 0, 160, 1, 0, 0, 5, 10, 150, 10, 20, 300, 180},
  };
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tessera::ES2Renderer& renderer = harness->makeRenderer(c.pixelsPerPoint);
    Tessera::PageInfo page(0);
    page.srcX = c.srcX;
    page.srcY = c.srcY;
    page.srcWidth = c.srcWidth;
    page.scale = c.pageScale;
    page.clientOffsetX = c.offsetX;
    page.clientOffsetY = c.offsetY;
    Tessera::FrameGeometry geometry{c.viewWidth, c.viewHeight, c.hostX, c.hostY, c.hostWidth, kFrameWidth, kFrameHeight};
    std::optional<Tessera::QuadTransform> placement = Tessera::placeFrame(geometry, page);
    ASSERT_TRUE(placement);
    renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
    setTransform(renderer, *placement);
    renderer.clear();
    Tessera::FramePlanes planes = picture.planes();
    ASSERT_TRUE(renderer.drawFrame(&planes));
    RgbaImage image = harness->context->readPixels();

    // Edges, within a pixel: scan through the top blocks and down the left blocks.
    const int midRow = c.top + c.height / 4;
    const int midColumn = c.left + c.width / 4;
    auto [firstColumn, lastColumn] = drawnSpan(image, 0, midRow, 1, 0);
    EXPECT_NEAR(firstColumn, c.left, 1);
    EXPECT_NEAR(lastColumn, c.left + c.width - 1, 1);
    auto [top, bottom] = drawnSpan(image, midColumn, 0, 0, 1);
    EXPECT_NEAR(top, c.top, 1);
    EXPECT_NEAR(bottom, c.top + c.height - 1, 1);

    // Colours in the middle of each block.
    const double pixelsPerFramePixel = static_cast<double>(c.width) / kFrameWidth;
    for (auto [fx, fy] : {std::pair{50, 30}, {150, 30}, {50, 90}, {150, 90}}) {
      int x = c.left + static_cast<int>(fx * pixelsPerFramePixel);
      int y = c.top + static_cast<int>(fy * pixelsPerFramePixel);
      expectColour(image, x, y, bt601(picture.yuvAt(fx, fy)), "block centre");
    }
    // The last column is the picture's own; the padding after it (zero bytes, green) is never drawn.
    const int right = c.left + c.width - 1;
    for (int fy : {30, 90}) {
      int y = c.top + static_cast<int>(fy * pixelsPerFramePixel);
      expectColour(image, right, y, bt601(picture.yuvAt(kFrameWidth - 1, fy)), "last column");
      EXPECT_EQ(pixel(image, right + 1, y), (std::array<int, 4>{0, 0, 0, 0})) << "beyond the picture";
    }
  }
}

// Texture sets: an upload draws at once; without planes the renderer draws only once the set that the
// next upload goes to has held a picture, i.e. from the third upload on, and then shows what was
// uploaded last without uploading again.
TEST(ES2Renderer, DrawsWithoutPlanesOnlyFromTheThirdUploadOn) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  Tessera::ES2Renderer& renderer = harness->makeRenderer();
  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  auto solid = [](uint8_t luma, uint8_t cb, uint8_t cr) {
    YuvPicture picture(kFrameWidth, kFrameHeight, kLineSize, kLineSize / 2);
    picture.fill(0, 0, kFrameWidth, kFrameHeight, luma, cb, cr);
    return picture;
  };
  YuvPicture first = solid(81, 90, 240);
  YuvPicture second = solid(145, 54, 34);
  YuvPicture third = solid(41, 240, 110);
  auto centre = [&] { return pixel(harness->context->readPixels(), kFrameWidth / 2, kSurfaceHeight - kFrameHeight / 2); };
  const std::array<int, 4> cleared{0, 0, 0, 0};

  Tessera::FramePlanes planes = first.planes();
  renderer.clear();
  EXPECT_TRUE(renderer.drawFrame(&planes));
  EXPECT_NE(centre(), cleared);
  renderer.clear();
  EXPECT_FALSE(renderer.drawFrame(nullptr));
  EXPECT_EQ(centre(), cleared);

  planes = second.planes();
  EXPECT_TRUE(renderer.drawFrame(&planes));
  planes = third.planes();
  EXPECT_TRUE(renderer.drawFrame(&planes));
  // The picture's memory changes after its upload: a draw without planes must not read it again.
  third.fill(0, 0, kFrameWidth, kFrameHeight, 235, 128, 128);
  for (int tick = 0; tick < 4; ++tick) {
    renderer.clear();
    EXPECT_TRUE(renderer.drawFrame(nullptr));
    std::array<int, 4> shown = centre();
    std::array<int, 3> expected = bt601({41, 240, 110});
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(shown[c], expected[c], 2) << "tick " << tick;
    }
  }
}

TEST(ES2Renderer, TextureSetsAreRemadeOnlyWhenTheSizeChanges) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  Tessera::ES2Renderer& renderer = harness->makeRenderer();
  YuvPicture picture(kFrameWidth, kFrameHeight, kLineSize, kLineSize / 2);
  picture.fill(0, 0, kFrameWidth, kFrameHeight, 81, 90, 240);
  Tessera::FramePlanes planes = picture.planes();

  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  EXPECT_EQ(renderer.textureGenerations(), 1);
  for (int upload = 0; upload < 3; ++upload) {
    EXPECT_TRUE(renderer.drawFrame(&planes));
  }
  EXPECT_TRUE(renderer.drawFrame(nullptr));

  // A narrower picture in rows of the same size keeps the textures; the quad follows the picture.
  renderer.prepare(kLineSize, kFrameHeight, 150);
  EXPECT_EQ(renderer.textureGenerations(), 1);
  renderer.setScaleX(150.0f / kSurfaceWidth);
  renderer.setScaleY(static_cast<float>(kFrameHeight) / kSurfaceHeight);
  renderer.clear();
  EXPECT_TRUE(renderer.drawFrame(nullptr));
  RgbaImage image = harness->context->readPixels();
  expectColour(image, 149, kSurfaceHeight - 10, bt601({81, 90, 240}), "last column of the narrower picture");
  EXPECT_FALSE(drawn(image, 150, kSurfaceHeight - 10));

  // A new size remakes all three sets and forgets what they held.
  renderer.prepare(kLineSize, kFrameHeight + 2, kFrameWidth);
  EXPECT_EQ(renderer.textureGenerations(), 2);
  EXPECT_FALSE(renderer.drawFrame(nullptr));
}

// The warm-up draws and clears on its own: afterwards the renderer is a new one (no textures, the
// texture-set rule from the start, the placement it was given) and the surface holds nothing. Once a
// picture's textures exist it does nothing.
TEST(ES2Renderer, WarmingUpLeavesTheRendererAsNewAndTheSurfaceCleared) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  Tessera::ES2Renderer& renderer = harness->makeRenderer();
  const Tessera::QuadTransform placement{0.0f, 1.0f - static_cast<float>(kFrameHeight) / kSurfaceHeight,
                                         static_cast<float>(kFrameWidth) / kSurfaceWidth,
                                         static_cast<float>(kFrameHeight) / kSurfaceHeight};
  setTransform(renderer, placement);
  renderer.warmUp();
  EXPECT_EQ(renderer.textureGenerations(), 0);
  EXPECT_FALSE(renderer.drawFrame(nullptr));
  EXPECT_EQ(renderer.translateY(), placement.translateY);
  EXPECT_EQ(renderer.scaleX(), placement.scaleX);
  const RgbaImage afterWarmUp = harness->context->readPixels();
  for (int y = 0; y < kSurfaceHeight; y += 7) {
    for (int x = 0; x < kSurfaceWidth; x += 7) {
      ASSERT_FALSE(drawn(afterWarmUp, x, y)) << "(" << x << ", " << y << ")";
    }
  }

  YuvPicture picture(kFrameWidth, kFrameHeight, kLineSize, kLineSize / 2);
  picture.fill(0, 0, kFrameWidth, kFrameHeight, 145, 54, 34);
  Tessera::FramePlanes planes = picture.planes();
  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  EXPECT_EQ(renderer.textureGenerations(), 1);
  renderer.clear();
  EXPECT_TRUE(renderer.drawFrame(&planes));
  // The placement puts the picture at the top left.
  expectColour(harness->context->readPixels(), kFrameWidth / 2, kFrameHeight / 2, bt601({145, 54, 34}),
               "first picture after the warm-up");
  // Only one set has held a picture: a draw without planes still draws nothing.
  EXPECT_FALSE(renderer.drawFrame(nullptr));

  renderer.warmUp();
  EXPECT_EQ(renderer.textureGenerations(), 1);
  renderer.clear();
  EXPECT_TRUE(renderer.drawFrame(&planes));
  expectColour(harness->context->readPixels(), kFrameWidth / 2, kFrameHeight / 2, bt601({145, 54, 34}),
               "a warm-up once textures exist changes nothing");
}

// Rows whose line size differs from the texture layout (chroma rows not half the luma rows, tight
// rows of an odd width) are packed before upload and draw the same picture.
TEST(ES2Renderer, RepacksRowsThatDoNotMatchTheTextureLayout) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  const YuvPicture& reference = blockPicture();
  YuvPicture wideChroma(kFrameWidth, kFrameHeight, kLineSize, 160);
  for (int y = 0; y < kFrameHeight; y += 60) {
    for (int x = 0; x < kFrameWidth; x += 100) {
      std::array<uint8_t, 3> yuv = reference.yuvAt(x + 50, y + 30);
      wideChroma.fill(x, y, 100, 60, yuv[0], yuv[1], yuv[2]);
    }
  }
  Tessera::ES2Renderer& renderer = harness->makeRenderer();
  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  renderer.setScaleX(static_cast<float>(kFrameWidth) / kSurfaceWidth);
  renderer.setScaleY(static_cast<float>(kFrameHeight) / kSurfaceHeight);
  Tessera::FramePlanes planes = wideChroma.planes();
  ASSERT_TRUE(renderer.drawFrame(&planes));
  RgbaImage image = harness->context->readPixels();
  const int top = kSurfaceHeight - kFrameHeight;
  for (auto [fx, fy] : {std::pair{50, 30}, {150, 30}, {50, 90}, {150, 90}, {199, 30}}) {
    expectColour(image, fx, top + fy, bt601(wideChroma.yuvAt(fx, fy)), "wide chroma rows");
  }

  // Tight rows of an odd width: 101 luma and 51 chroma bytes a row, two colours side by side.
  YuvPicture odd(101, 61, 101, 51);
  odd.fill(0, 0, 50, 61, 145, 54, 34);
  odd.fill(50, 0, 51, 61, 41, 240, 110);
  renderer.prepare(101, 61, 101);
  renderer.setScaleX(101.0f / kSurfaceWidth);
  renderer.setScaleY(61.0f / kSurfaceHeight);
  renderer.clear();
  planes = odd.planes();
  ASSERT_TRUE(renderer.drawFrame(&planes));
  image = harness->context->readPixels();
  for (int row : {2, 30, 58}) {
    expectColour(image, 20, kSurfaceHeight - 61 + row, bt601({145, 54, 34}), "odd width, left");
    expectColour(image, 80, kSurfaceHeight - 61 + row, bt601({41, 240, 110}), "odd width, right");
    expectColour(image, 100, kSurfaceHeight - 61 + row, bt601({41, 240, 110}), "odd width, last column");
  }
}

// The loupe over (100.7, 300.2) in a 320 x 480 view magnifies the square from (60.7, 250.2) to
// (140.7, 330.2) 1.5 times into the square from (40, 170) to (160, 290).
TEST(ES2Renderer, LoupeMagnifiesThePictureAboveTheTouchPoint) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  const YuvPicture& picture = blockPicture();
  Tessera::ES2Renderer& renderer = harness->makeRenderer();
  // The picture one to one with its top-left corner at (10, 200).
  const Tessera::QuadTransform frame{10.0f / kSurfaceWidth, 1.0f - (200.0f + kFrameHeight) / kSurfaceHeight,
                                     static_cast<float>(kFrameWidth) / kSurfaceWidth,
                                     static_cast<float>(kFrameHeight) / kSurfaceHeight};
  renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
  setTransform(renderer, frame);
  renderer.clear();
  Tessera::FramePlanes planes = picture.planes();
  ASSERT_TRUE(renderer.drawFrame(&planes));
  RgbaImage plain = harness->context->readPixels();
  renderer.drawLoupe(100.7f, 300.2f);
  RgbaImage loupe = harness->context->readPixels();

  auto framePixel = [](double x, double y) { return std::pair{static_cast<int>(x - 10), static_cast<int>(y - 200)}; };
  auto magnified = [&](int x, int y) { return framePixel(60.7 + (x + 0.5 - 40) / 1.5, 250.2 + (y + 0.5 - 170) / 1.5); };
  // Under the loupe's middle the picture from 10 points higher shows; each block lands where it should.
  for (auto [x, y] : {std::pair{100, 230}, {140, 230}, {60, 200}, {140, 200}}) {
    auto [fx, fy] = magnified(x, y);
    expectColour(loupe, x, y, bt601(picture.yuvAt(fx, fy)), "inside the loupe");
    auto [px, py] = framePixel(x + 0.5, y + 0.5);
    EXPECT_NE(bt601(picture.yuvAt(fx, fy)), bt601(picture.yuvAt(px, py))) << "a point the loupe must change";
  }
  // Below the picture's bottom row the loupe repeats that row.
  expectColour(loupe, 100, 278, bt601(picture.yuvAt(magnified(100, 278).first, kFrameHeight - 1)), "below the picture");
  // The loupe's frame is its image: a dark ring; around the loupe nothing changed.
  std::array<int, 4> ring = pixel(loupe, 44, 230);
  EXPECT_LT(ring[0], 80);
  EXPECT_LT(ring[1], 80);
  EXPECT_LT(ring[2], 80);
  for (auto [x, y] : {std::pair{30, 230}, {170, 230}, {100, 300}, {100, 160}}) {
    EXPECT_EQ(pixel(loupe, x, y), pixel(plain, x, y)) << "outside the loupe at " << x << ", " << y;
  }

  // The loupe puts the frame program and its attribute pointers back: the next frame draws as before.
  renderer.clear();
  ASSERT_TRUE(renderer.drawFrame(&planes));
  EXPECT_EQ(harness->context->readPixels().pixels, plain.pixels);

  // Beyond the picture's right edge the loupe repeats the last column, never the rows' padding.
  renderer.drawLoupe(200.3f, 300.2f);
  expectColour(harness->context->readPixels(), 240, 230, bt601(picture.yuvAt(kFrameWidth - 1, 90)), "right of the picture");
}

TEST(ES2Renderer, ShaderFailuresAreLoggedAndDrawNothing) {
  auto harness = makeHarness();
  ASSERT_NE(harness, nullptr);
  YuvPicture picture(kFrameWidth, kFrameHeight, kLineSize, kLineSize / 2);
  picture.fill(0, 0, kFrameWidth, kFrameHeight, 81, 90, 240);
  Tessera::FramePlanes planes = picture.planes();
  const std::string good = harness->data.loupeFragmentShader;
  const std::string broken = "void main() { gl_FragColor = undefinedThing; }";

  struct Case {
    const char* name;
    std::string vertex, fragment, loupe;
    size_t logLines;
    bool frameDraws;
  };
  const Case cases[] = {
      {"broken vertex shader: no frame program, no loupe program", broken, harness->data.fragmentShader, good, 2, false},
      {"missing frame shader", harness->data.vertexShader, "", good, 2, false},
      {"broken loupe shader: the frame still draws", harness->data.vertexShader, harness->data.fragmentShader, broken, 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = harness->platform.logLines().size();
    harness->data.vertexShader = c.vertex;
    harness->data.fragmentShader = c.fragment;
    harness->data.loupeFragmentShader = c.loupe;
    Tessera::ES2Renderer& renderer = harness->makeRenderer();
    std::vector<std::string> lines = harness->platform.logLines();
    ASSERT_EQ(lines.size() - before, c.logLines);
    for (size_t i = before; i < lines.size(); ++i) {
      EXPECT_FALSE(lines[i].empty());
      EXPECT_LT(lines[i].size(), 256u);
    }
    renderer.prepare(kLineSize, kFrameHeight, kFrameWidth);
    renderer.clear();
    EXPECT_EQ(renderer.drawFrame(&planes), c.frameDraws);
    RgbaImage withoutLoupe = harness->context->readPixels();
    EXPECT_EQ(drawn(withoutLoupe, 100, kSurfaceHeight - 60), c.frameDraws);
    renderer.drawLoupe(100, 200);
    EXPECT_EQ(harness->context->readPixels().pixels, withoutLoupe.pixels);
  }
}

}  // namespace
