/*
 * Checks how Image is built, turned, and encoded and decoded as PNG and JPEG, using pictures made
 * in memory. The helpers build a gradient RgbaImage and turn it into PNG bytes through savePng and
 * a scratch file. The tests decode those bytes, or copies with chosen bytes overwritten, and
 * compare sizes, layouts and pixels. Each damaged input must come back as a null ImageRef with a
 * non-empty error.
 */
#include "device/canvas/Image.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Media.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

// savePng writes only to a path, so the bytes go through a scratch file; a failed save is reported
// but not fatal.
std::vector<uint8_t> pngBytesOf(const RgbaImage& picture) {
  farview::test::ScratchDir dir;
  const std::string path = dir.file("picture.png");
  std::string error;
  EXPECT_TRUE(savePng(picture, path, &error)) << error;
  return farview::test::readFile(path);
}

RgbaImage gradientPicture(int w, int h) {
  RgbaImage picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = picture.at(x, y);
      // Red rises with x and green with y, from 0 to 255: for w = 16, x = 3 gives 3*255/15 = 51
      // and x = 15 gives 255. The divisors w - 1 and h - 1 need at least two columns and two rows.
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = 64;
      p[3] = 255;
    }
  }
  return picture;
}

TEST(Image, SizeInPointsFollowsScaleAndOrientation) {
  // 40 x 20 pixels at scale 2 is 20 x 10 points. The quarter turns and their mirrors swap this to
  // 10 x 20, while pixelWidth stays 40.
  const ImageRef image = Image::fromRgba(RgbaImage(40, 20), 2);
  ASSERT_NE(nullptr, image);
  using O = Image::Orientation;
  struct Case {
    O orientation;
    Size size;
  };
  for (const Case& k : {Case{O::Up, {20, 10}}, Case{O::Down, {20, 10}}, Case{O::Left, {10, 20}},
                        Case{O::Right, {10, 20}}, Case{O::UpMirrored, {20, 10}}, Case{O::DownMirrored, {20, 10}},
                        Case{O::LeftMirrored, {10, 20}}, Case{O::RightMirrored, {10, 20}}}) {
    const ImageRef turned = image->withOrientation(k.orientation, 2);
    EXPECT_EQ(k.size, turned->size()) << static_cast<int>(k.orientation);
    EXPECT_EQ(40, turned->pixelWidth());
    EXPECT_EQ(k.orientation, turned->orientation());
    EXPECT_EQ(image->surface(), turned->surface());  // the pixels are shared
  }
  // Each factory answers an empty source with null: a default RgbaImage, a null BGRX pointer, and
  // a grey picture of width 0.
  EXPECT_EQ(nullptr, Image::fromRgba(RgbaImage()));
  EXPECT_EQ(nullptr, Image::overBgrx(nullptr, 4, 4));
  EXPECT_EQ(nullptr, Image::fromGrey(0, 4, reinterpret_cast<const uint8_t*>("x"), 1));
}

TEST(Image, PngRoundTripKeepsPixels) {
  RgbaImage picture = gradientPicture(16, 8);
  picture.at(3, 3)[3] = 128;  // one translucent pixel
  std::string error;
  const ImageRef image = Image::decodePng(pngBytesOf(picture), &error);
  ASSERT_NE(nullptr, image) << error;
  EXPECT_EQ(Image::Layout::PremultipliedRgba, image->layout());
  const RgbaImage back = image->toRgba();
  EXPECT_EQ(picture.width, back.width);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Opaque pixels must round-trip exactly. The translucent one is stored premultiplied, so
        // multiplying by alpha 128 and dividing back may move a channel by up to 2.
        EXPECT_NEAR(picture.at(x, y)[c], back.at(x, y)[c], x == 3 && y == 3 ? 2 : 0);
      }
    }
  }
}

TEST(Image, DamagedPngsAreFailuresWithAReason) {
  const std::vector<uint8_t> good = pngBytesOf(gradientPicture(32, 32));
  std::vector<uint8_t> hugeSize = good;
  // Offset 16 is the high byte of the IHDR width: it comes after the 8-byte signature and the
  // chunk's length and type.
  hugeSize[16] = 0x7F;  // width of about two thousand million pixels
  std::vector<uint8_t> corruptData = good;
  // The bytes are scrambled between the signature and header at the front and the final 12-byte
  // IEND chunk, so the header parses but the content cannot.
  for (size_t i = 40; i < corruptData.size() - 12; ++i) corruptData[i] ^= 0x5A;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& k : {Case{"empty", {}}, Case{"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
                        Case{"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
                        Case{"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
                        Case{"huge size", hugeSize}, Case{"corrupt data", corruptData}}) {
    std::string error;
    EXPECT_EQ(nullptr, Image::decodePng(k.bytes, &error)) << k.name;
    EXPECT_FALSE(error.empty()) << k.name;
  }
  std::string error;
  // A file that cannot be opened also fails, and its message names the path.
  EXPECT_EQ(nullptr, Image::loadPng("/nonexistent/farview.png", &error));
  EXPECT_NE(std::string::npos, error.find("/nonexistent/farview.png"));
}

TEST(Image, JpegRoundTripAndQuality) {
  const ImageRef picture = Image::fromRgba(gradientPicture(64, 48));
  std::string error;
  const std::vector<uint8_t> best = picture->encodeJpeg(1.0, &error);
  const std::vector<uint8_t> half = picture->encodeJpeg(0.5, &error);
  const std::vector<uint8_t> worst = picture->encodeJpeg(-3, &error);  // taken as 0
  ASSERT_FALSE(best.empty()) << error;
  ASSERT_FALSE(half.empty());
  ASSERT_FALSE(worst.empty());
  // Each lower quality must give a strictly smaller file, which shows that the setting reaches the
  // encoder.
  EXPECT_GT(best.size(), half.size());
  EXPECT_GT(half.size(), worst.size());
  const ImageRef decoded = Image::decodeJpeg(best, &error);
  ASSERT_NE(nullptr, decoded) << error;
  EXPECT_EQ(64, decoded->pixelWidth());
  EXPECT_EQ(48, decoded->pixelHeight());
  const RgbaImage pixels = decoded->toRgba();
  // JPEG is lossy, so the gradient's ends are checked within 6. Alpha is exact because JPEG stores
  // none.
  EXPECT_NEAR(255, pixels.at(63, 0)[0], 6);
  EXPECT_NEAR(0, pixels.at(0, 0)[0], 6);
  EXPECT_NEAR(255, pixels.at(0, 47)[1], 6);
  EXPECT_EQ(255, pixels.at(10, 10)[3]);
  // Grey stays grey.
  const uint8_t samples[4] = {0, 80, 160, 240};
  const ImageRef grey = Image::fromGrey(4, 1, samples, 4);
  const ImageRef greyBack = Image::decodeJpeg(grey->encodeJpeg(1.0), &error);
  ASSERT_NE(nullptr, greyBack) << error;
  // A grey source must decode back as Grey, not widened to colour.
  EXPECT_EQ(Image::Layout::Grey, greyBack->layout());
}

TEST(Image, DamagedJpegsAreFailuresWithAReason) {
  const std::vector<uint8_t> good = Image::fromRgba(gradientPicture(32, 32))->encodeJpeg(0.8);
  std::vector<uint8_t> badProcess = good;
  std::vector<uint8_t> hugeSize = good;
  // Find the frame header (SOF0) and declare 65000 x 65000 pixels.
  for (size_t i = 2; i + 9 < hugeSize.size(); ++i) {
    // The scan starts after the start-of-image marker. In SOF0, bytes i+5 to i+8 follow the
    // marker, the two-byte length and the precision byte, and hold the height, then the width.
    if (hugeSize[i] == 0xFF && hugeSize[i + 1] == 0xC0) {
      hugeSize[i + 5] = hugeSize[i + 7] = 0xFD;
      hugeSize[i + 6] = hugeSize[i + 8] = 0xE8;
      badProcess[i + 1] = 0xC3;  // lossless: a process the library does not decode
      break;
    }
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  for (const Case& k : {Case{"empty", {}}, Case{"not a JPEG", {'x', 'y', 'z', 'w'}},
                        Case{"header only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
                        Case{"unsupported process", badProcess}, Case{"huge size", hugeSize}}) {
    std::string error;
    EXPECT_EQ(nullptr, Image::decodeJpeg(k.bytes, &error)) << k.name;
    EXPECT_FALSE(error.empty()) << k.name;
  }
  // A file cut short is refused (the library would fill the missing part with grey), never a crash; so
  // is one scaled down while decoding. Bytes past the picture's end are harmless.
  for (const int shorterSideAtLeast : {0, 2}) {
    std::string error;
    // The message is compared exactly, so the full-size decode and the scaled-down one must both
    // report the truncation the same way.
    EXPECT_EQ(nullptr, Image::decodeJpeg(std::vector<uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3), &error,
                                         shorterSideAtLeast));
    EXPECT_EQ("damaged JPEG: Premature end of JPEG file", error);
  }
  std::vector<uint8_t> extra = good;
  // The zeros land just before the final end-of-image marker, after the scan, so decoding still
  // succeeds at full width.
  extra.insert(extra.end() - 2, {0x00, 0x00});
  std::string error;
  const ImageRef decoded = Image::decodeJpeg(extra, &error);
  ASSERT_NE(nullptr, decoded) << error;
  EXPECT_EQ(32, decoded->pixelWidth());
}

}  // namespace
}  // namespace farview::device
