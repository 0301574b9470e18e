/*
 * Tests the headless OpenGL ES 2 context, the pictures it saves, and the choice of whether to use
 * GLES2 at all. Each context test makes a context through makeContext, draws by clearing scissored
 * rectangles with fill, and reads pixels back. readPixels returns the top row first, while
 * currentPicture keeps the last presented frame bottom-up, as OpenGL reads it. Files go to a
 * per-process temporary folder from scratch. The Gles2Choice tests check renderer-name matching
 * and mode parsing, and the RgbaImage tests check row order, PNG round trips and
 * premultiplication.
 */
#include "device/gl/GlContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "device/gl/Gles2Choice.h"

namespace {

using farview::device::GlContext;
using farview::device::RgbaImage;

// A folder of this test process, removed when the process ends.
std::string scratch(const std::string& name) {
  // The folder is a function-local static: it is made on first use and removed by its destructor
  // at normal process exit. The pid in its name keeps parallel test processes apart.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("farview-gl-test-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
  };
  static Folder folder;
  return (folder.path / name).string();
}

// A failure to make the context must fail the test, never skip it: CI has no GPU and relies on llvmpipe.
std::unique_ptr<GlContext> makeContext(int width, int height) {
  std::string error;
  auto context = GlContext::create(width, height, &error);
  // EXPECT_NE records the failure but still returns, so each caller's ASSERT on null stops the
  // test.
  EXPECT_NE(context, nullptr) << "no OpenGL ES 2 context: " << error;
  return context;
}

void fill(int x, int y, int width, int height, float r, float g, float b, float a) {
  // The scissor limits glClear to the rectangle, given in GL's bottom-left coordinates. It is
  // switched off afterwards so later clears cover the whole surface.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

TEST(GlContext, DrawsHeadlessAndReadsBackTopRowFirst) {
  auto context = makeContext(64, 32);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->isCurrent());
  EXPECT_FALSE(context->rendererName().empty());
  fill(0, 0, 64, 32, 0, 0, 1, 1);
  fill(0, 0, 8, 4, 1, 0, 0, 1);  // GL's origin is the bottom-left corner
  RgbaImage image = context->readPixels();
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 32);
  // Row 0 of the read-back image is the top, so GL's bottom four rows are image rows 28..31. That
  // makes (7, 28) red, while (7, 27) and (8, 31) fall just outside the red block.
  const uint8_t* bottomLeft = image.at(0, 31);
  EXPECT_EQ((std::vector<int>{bottomLeft[0], bottomLeft[1], bottomLeft[2], bottomLeft[3]}),
            (std::vector<int>{255, 0, 0, 255}));
  const uint8_t* topLeft = image.at(0, 0);
  EXPECT_EQ((std::vector<int>{topLeft[0], topLeft[1], topLeft[2], topLeft[3]}),
            (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(image.at(8, 31)[0], 0);
  EXPECT_EQ(image.at(7, 28)[0], 255);
  EXPECT_EQ(image.at(7, 27)[0], 0);
}

TEST(GlContext, ResizeReplacesTheColourBufferAndViewport) {
  auto context = makeContext(16, 16);
  ASSERT_NE(context, nullptr);
  std::string error;
  ASSERT_TRUE(context->resize(40, 24, &error)) << error;
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ((std::vector<int>{viewport[0], viewport[1], viewport[2], viewport[3]}), (std::vector<int>{0, 0, 40, 24}));
  fill(0, 0, 40, 24, 0, 1, 0, 1);
  RgbaImage image = context->readPixels();
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.at(39, 23)[1], 255);

  // Size 0 is accepted and reads back no pixels. A negative width, or a width of 2^30, is refused,
  // and the error names the range.
  ASSERT_TRUE(context->resize(0, 0, &error)) << error;
  EXPECT_TRUE(context->readPixels().pixels.empty());
  EXPECT_FALSE(context->resize(-1, 10, &error));
  EXPECT_FALSE(context->resize(1 << 30, 10, &error));
  EXPECT_NE(error.find("out of range"), std::string::npos);
}

TEST(GlContext, TwoContextsLiveSideBySide) {
  auto first = makeContext(8, 8);
  auto second = makeContext(8, 8);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // A new context becomes current, so the yellow fill lands in second and the cyan fill in first.
  // After second is destroyed, first is made current again and shows cyan (red 0, blue 255),
  // untouched by the other context.
  EXPECT_TRUE(second->isCurrent());
  fill(0, 0, 8, 8, 1, 1, 0, 1);
  ASSERT_TRUE(first->makeCurrent());
  fill(0, 0, 8, 8, 0, 1, 1, 1);
  second.reset();
  ASSERT_TRUE(first->makeCurrent());
  EXPECT_EQ(first->readPixels().at(4, 4)[0], 0);
  EXPECT_EQ(first->readPixels().at(4, 4)[2], 255);
}

TEST(GlContext, SnapshotWritesThePresentedPictureAsOpaquePng) {
  auto context = makeContext(20, 10);
  ASSERT_NE(context, nullptr);
  // The left half is transparent black and the right half is coloured. The snapshot is opaque, so
  // the left reads alpha 255, and 0.2, 0.4 and 0.6 come back as 51, 102 and 153.
  fill(0, 0, 20, 10, 0, 0, 0, 0);
  fill(10, 0, 10, 10, 0.2f, 0.4f, 0.6f, 1);
  context->present();
  fill(0, 0, 20, 10, 1, 1, 1, 1);  // drawn after the present: not shown, not in the snapshot
  std::string path = scratch("snapshot.png");
  std::string error;
  ASSERT_TRUE(context->snapshot(path, &error)) << error;
  RgbaImage back;
  ASSERT_TRUE(farview::device::loadPng(path, &back, &error)) << error;
  ASSERT_EQ(back.width, 20);
  ASSERT_EQ(back.height, 10);
  EXPECT_EQ((std::vector<int>{back.at(0, 5)[0], back.at(0, 5)[1], back.at(0, 5)[2], back.at(0, 5)[3]}),
            (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ((std::vector<int>{back.at(15, 5)[0], back.at(15, 5)[1], back.at(15, 5)[2], back.at(15, 5)[3]}),
            (std::vector<int>{51, 102, 153, 255}));
}

std::vector<int> rgba(const RgbaImage& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(GlContext, TheShownPictureIsReadBackOnRequestOncePerPresentIntoOneBuffer) {
  auto context = makeContext(16, 8);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->currentPicture().pixels.empty());  // nothing shown yet
  std::string error;
  // snapshot fails while nothing has been presented.
  EXPECT_FALSE(context->snapshot(scratch("nothing.png"), &error));

  // Red over green: the top rows red (OpenGL's y runs upwards).
  fill(0, 0, 16, 8, 0, 1, 0, 1);
  fill(0, 4, 16, 4, 1, 0, 0, 1);
  context->present();
  EXPECT_EQ(context->presentCount(), 1u);
  const RgbaImage& first = context->currentPicture();
  ASSERT_EQ(first.width, 16);
  ASSERT_EQ(first.height, 8);
  EXPECT_EQ(first.rowOrder, farview::device::RowOrder::BottomUp);  // as read, not flipped
  // at() counts rows from the top even in bottom-up storage, so row 0 is the red top and row 7 the
  // green bottom.
  EXPECT_EQ(rgba(first, 3, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(rgba(first, 3, 7), (std::vector<int>{0, 255, 0, 255}));
  const uint8_t* storage = first.pixels.data();

  // Drawing after the present does not change what is shown, nor is it read.
  fill(0, 0, 16, 8, 0, 0, 1, 1);
  EXPECT_EQ(rgba(context->currentPicture(), 3, 0), (std::vector<int>{255, 0, 0, 255}));
  context->present();
  const RgbaImage& second = context->currentPicture();
  EXPECT_EQ(rgba(second, 3, 0), (std::vector<int>{0, 0, 255, 255}));
  // storage was taken from the first picture; the same pointer shows the second present filled
  // that buffer in place.
  EXPECT_EQ(second.pixels.data(), storage);  // the same buffer again

  // Setting the surface up again at its size (as a view does when it starts drawing again) keeps the
  // shown picture: the screen must not go black until the next present.
  ASSERT_TRUE(context->resize(16, 8, &error)) << error;
  EXPECT_EQ(rgba(context->currentPicture(), 3, 0), (std::vector<int>{0, 0, 255, 255}));
  // A resize at the same size does not count as a present, so the count stays at 2.
  EXPECT_EQ(context->presentCount(), 2u);
  fill(0, 0, 16, 8, 0, 1, 1, 1);
  context->present();
  EXPECT_EQ(rgba(context->currentPicture(), 15, 7), (std::vector<int>{0, 255, 255, 255}));

  // A new size shows nothing until the next present.
  ASSERT_TRUE(context->resize(8, 4, &error)) << error;
  // A resize to a new size drops the shown picture at once.
  EXPECT_TRUE(context->currentPicture().pixels.empty());
  fill(0, 0, 8, 4, 1, 1, 1, 1);
  context->present();
  EXPECT_EQ(rgba(context->currentPicture(), 7, 3), (std::vector<int>{255, 255, 255, 255}));
}

TEST(Gles2Choice, SoftwareRasterizersAreKnownByTheirNames) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // Software renderers are recognised by name: llvmpipe, softpipe, swrast and "Software
  // Rasterizer" match, while hardware names and the empty string do not.
  for (const Case& c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true}, Case{"softpipe", true},
                        Case{"Software Rasterizer", true}, Case{"Mesa swrast", true},
                        Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, Case{"AMD Radeon RX 6600 (navi23)", false},
                        Case{"", false}}) {
    EXPECT_EQ(farview::device::isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
  }
}

TEST(Gles2Choice, ModesAreReadAndAutoFollowsTheRenderer) {
  using farview::device::Gles2Mode;
  for (Gles2Mode mode : {Gles2Mode::Auto, Gles2Mode::On, Gles2Mode::Off}) {
    // Each mode's name parses back to the same mode. Parsing is exact, so different case, trailing
    // spaces and unknown words fail.
    EXPECT_EQ(farview::device::parseGles2Mode(farview::device::gles2ModeName(mode)), mode);
  }
  for (const char* wrong : {"", "yes", "ON", "auto "}) EXPECT_FALSE(farview::device::parseGles2Mode(wrong)) << wrong;

  // On and off read nothing; auto reads the name of the renderer this machine has, and leaves no
  // context current.
  EXPECT_TRUE(farview::device::chooseGles2(Gles2Mode::On).gles2);
  EXPECT_TRUE(farview::device::chooseGles2(Gles2Mode::On).renderer.empty());
  EXPECT_FALSE(farview::device::chooseGles2(Gles2Mode::Off).gles2);
  // Auto reads the renderer name through a probe and leaves no context current afterwards. Its
  // reason text names that renderer, and a later context reports the same one.
  const farview::device::Gles2Choice automatic = farview::device::chooseGles2(Gles2Mode::Auto);
  ASSERT_FALSE(automatic.renderer.empty()) << automatic.reason;
  EXPECT_EQ(automatic.gles2, !farview::device::isSoftwareRasterizer(automatic.renderer));
  EXPECT_NE(automatic.reason.find(automatic.renderer), std::string::npos) << automatic.reason;
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  auto probe = makeContext(1, 1);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->rendererName(), automatic.renderer);
}

TEST(RgbaImage, ABottomUpPictureIsAddressedAndSavedUpright) {
  RgbaImage image;
  image.reshape(2, 2, farview::device::RowOrder::BottomUp);
  const uint8_t stored[2][2][4] = {{{0, 0, 255, 255}, {0, 0, 255, 255}},   // bottom row: blue
                                   {{255, 0, 0, 255}, {0, 255, 0, 255}}};  // top row: red, green
  std::memcpy(image.pixels.data(), stored, sizeof stored);
  // Stored row 1 is the top, so at(x, 0) reads red and green, and at(0, 1) reads the blue bottom
  // row.
  EXPECT_EQ(rgba(image, 0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(rgba(image, 1, 0), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(rgba(image, 0, 1), (std::vector<int>{0, 0, 255, 255}));
  const RgbaImage upright = image.upright();
  EXPECT_EQ(upright.rowOrder, farview::device::RowOrder::TopDown);
  // upright() reverses the rows into top-down order, so its first pixel is the top-left red.
  EXPECT_EQ(std::vector<uint8_t>(upright.pixels.begin(), upright.pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
  std::string path = scratch("bottom-up.png");
  std::string error;
  ASSERT_TRUE(farview::device::savePng(image, path, &error)) << error;
  RgbaImage back;
  ASSERT_TRUE(farview::device::loadPng(path, &back, &error)) << error;
  // savePng writes the picture upright, so the loaded PNG matches the bytes of upright().
  EXPECT_EQ(back.pixels, upright.pixels);
}

TEST(RgbaImage, PngKeepsStraightAlphaAndPremultipliesOnRequest) {
  RgbaImage image(3, 2);
  const uint8_t pixels[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {10, 20, 30, 0},
                                {200, 100, 50, 255}, {255, 255, 255, 64}, {0, 0, 0, 255}};
  std::memcpy(image.pixels.data(), pixels, sizeof pixels);
  std::string path = scratch("alpha.png");
  std::string error;
  ASSERT_TRUE(farview::device::savePng(image, path, &error)) << error;
  RgbaImage back;
  ASSERT_TRUE(farview::device::loadPng(path, &back, &error)) << error;
  ASSERT_EQ(back.pixels.size(), image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // i - i % 4 + 3 is the alpha byte of the pixel holding byte i. For example, i = 9 gives 11,
    // the alpha of pixel 2, which is 0.
    if (image.pixels[i - i % 4 + 3] == 0 && i % 4 != 3) {
      EXPECT_EQ(back.pixels[i], 0) << i;  // no colour survives under zero alpha
    } else {
      // Other bytes may differ by up to 2 after the PNG round trip.
      EXPECT_NEAR(back.pixels[i], image.pixels[i], 2) << i;
    }
  }
  RgbaImage premultiplied = image.premultiplied();
  // Premultiplying scales each colour by alpha / 255: 255 at alpha 128 gives 128 at (1, 0), 255 at
  // alpha 64 gives 64 at (1, 1), and the opaque pixel at (0, 1) keeps 200.
  EXPECT_EQ(premultiplied.at(1, 0)[1], 128);
  EXPECT_EQ(premultiplied.at(1, 1)[0], 64);
  EXPECT_EQ(premultiplied.at(0, 1)[0], 200);
}

TEST(RgbaImage, UnreadableFilesAreReportedNotCrashed) {
  std::string error;
  RgbaImage image;
  EXPECT_FALSE(farview::device::loadPng(scratch("missing.png"), &image, &error));
  EXPECT_FALSE(error.empty());
  std::string garbage = scratch("garbage.png");
  std::ofstream(garbage) << "not a png at all";
  error.clear();
  EXPECT_FALSE(farview::device::loadPng(garbage, &image, &error));
  EXPECT_FALSE(error.empty());
  // Saving an empty image fails rather than writing a file.
  EXPECT_FALSE(farview::device::savePng(RgbaImage(), scratch("empty.png"), &error));
}

}  // namespace
