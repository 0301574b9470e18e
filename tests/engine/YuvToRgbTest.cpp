/*
 * Tests the 4:2:0 YUV to 32-bit RGB converter. It checks the lookup tables' fixed-point entries, a
 * few known colours, and the output layout: rows are written bottom-up, padding is skipped, and an
 * odd last row or column is left alone. It also compares the output with libswscale and libyuv,
 * and checks that every faster kernel this processor has writes exactly the scalar kernel's bytes.
 * Picture holds the planes and calls the converter, expectedPixel recomputes one pixel from the
 * tables, and fasterKernels lists the kernels to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <libyuv.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/video/YuvToRgb.h"

namespace {


// Indexes a YuvLanes entry: the tables keep blue in lane 0, red in 1 and green in 2, and lane 3 is
// always zero.
enum Lane { B = 0, R = 1, G = 2, Zero = 3 };

TEST(YuvToRgb, TablesHoldTheFixedPointCoefficients) {
  struct Row {
    int i;
    int y;
    int uB, uG;
    int vR, vG;
  };
  // Entries are in 64ths of an output level, so luma 128 gives 8344 >> 6 = 130 and luma 235 gives
  // 16315 >> 6 = 254. Luma below 16 and above 235, and chroma below 16 and above 240, repeat the
  // end entries. Chroma 128 adds nothing.
  for (const Row& r : {Row{0, 0, -14464, 2803, -11439, 5828}, Row{16, 0, -14464, 2803, -11439, 5828},
                       Row{17, 74, -14335, 2778, -11337, 5776}, Row{64, 3576, -8265, 1602, -6536, 3330},
                       Row{128, 8344, 0, 0, 0, 0}, Row{129, 8418, 129, -24, 102, -51},
                       Row{200, 13707, 9299, -1801, 7354, -3745}, Row{235, 16315, 13819, -2677, 10929, -5566},
                       Row{240, 16315, 14465, -2802, 11440, -5827}, Row{255, 16315, 14465, -2802, 11440, -5827}}) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(kYuvToRgbY[r.i], (YuvLanes{int16_t(r.y), int16_t(r.y), int16_t(r.y), 0}));
    EXPECT_EQ(kYuvToRgbU[r.i], (YuvLanes{int16_t(r.uB), 0, int16_t(r.uG), 0}));
    EXPECT_EQ(kYuvToRgbV[r.i], (YuvLanes{0, int16_t(r.vR), int16_t(r.vG), 0}));
  }
}

// Planes of a picture with luma line size `lineSize` (chroma half of it), filled by the callers.
struct Picture {
  int width, height, lineSize;
  std::vector<uint8_t> y, u, v;
  Picture(int w, int h, int ls)
      : width(w), height(h), lineSize(ls), y(size_t(ls) * h), u(size_t(ls / 2) * ((h + 1) / 2)), v(u.size()) {}
  std::vector<uint8_t> convert(uint8_t fill = 0) const {
    // Output is width × height four-byte pixels with no padding, prefilled so untouched bytes can
    // be seen.
    std::vector<uint8_t> out(size_t(width) * height * 4, fill);
    convertYuv420ToRgb32(uint16_t(width), uint16_t(height), lineSize, y.data(), u.data(), v.data(), out.data());
    return out;
  }
};

TEST(YuvToRgb, KnownColours) {
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  };
  // The last two cases clamp to the same entries. Green is (0 + 2803 + 5828) >> 6 = 134, while
  // blue (-14464) and red (-11439) clamp to 0.
  for (const Case& c : {Case{16, 128, 128, 0, 0, 0}, Case{128, 128, 128, 130, 130, 130},
                        Case{235, 128, 128, 254, 254, 254}, Case{81, 90, 240, 0, 0, 254}, Case{145, 54, 34, 0, 255, 0},
                        Case{41, 240, 110, 255, 0, 0}, Case{0, 0, 0, 0, 134, 0}, Case{16, 16, 16, 0, 134, 0}}) {
    SCOPED_TRACE(testing::Message() << int(c.y) << "," << int(c.u) << "," << int(c.v));
    // A 2×2 picture shares its single chroma sample, so all four pixels expect the same colour.
    // The fourth byte is expected to be 0, not the 0xAA fill.
    Picture p(2, 2, 2);
    std::fill(p.y.begin(), p.y.end(), c.y);
    p.u[0] = c.u;
    p.v[0] = c.v;
    const std::vector<uint8_t> out = p.convert(0xAA);
    for (int pixel = 0; pixel < 4; ++pixel) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4 * pixel, out.begin() + 4 * pixel + 4),
                (std::vector<uint8_t>{c.b, c.g, c.r, 0}));
    }
  }
}

// The arithmetic as written: table sums per lane, shifted by 6, clamped.
uint32_t expectedPixel(uint8_t y, uint8_t u, uint8_t v) {
  auto lane = [&](Lane l) {
    // The lane sum is shifted right by 6, then clamped to a byte.
    return std::clamp((kYuvToRgbY[y][l] + kYuvToRgbU[u][l] + kYuvToRgbV[v][l]) >> 6, 0, 255);
  };
  // Read back from memory, this word's bytes are B, G, R, 0 on a little-endian processor.
  return uint32_t(lane(B)) | uint32_t(lane(G)) << 8 | uint32_t(lane(R)) << 16;
}

TEST(YuvToRgb, RowsBottomUpPaddingSkippedOddEdgesUntouched) {
  struct Case {
    int width, height, lineSize;
  };
  std::mt19937 random(5);
  // The cases cover an unpadded picture, a line size wider than the picture, and odd widths and
  // heights. The fixed seed makes failures repeat.
  for (const Case& c : {Case{2, 2, 2}, Case{2, 2, 32}, Case{6, 4, 8}, Case{7, 5, 8}, Case{33, 17, 64}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " line " << c.lineSize);
    Picture p(c.width, c.height, c.lineSize);
    for (auto* plane : {&p.y, &p.u, &p.v}) {
      for (uint8_t& s : *plane) s = uint8_t(random());
    }
    const std::vector<uint8_t> out = p.convert(0xAA);
    for (int row = 0; row < c.height; ++row) {
      for (int col = 0; col < c.width; ++col) {
        uint32_t got;
        // Picture row `row` lands in output row height - 1 - row.
        std::memcpy(&got, &out[(size_t(c.height - 1 - row) * c.width + col) * 4], 4);
        // Only whole 2×2 blocks are written. For 7×5, columns 0 to 5 and rows 0 to 3 are
        // converted, and column 6 and row 4 keep the fill.
        if ((c.width % 2 && col == c.width - 1) || (c.height % 2 && row == c.height - 1)) {
          EXPECT_EQ(got, 0xAAAAAAAAu) << "edge pixel " << col << "," << row << " was written";
          continue;
        }
        // One chroma sample serves a 2×2 luma block, and chroma rows are lineSize / 2 bytes apart.
        const size_t chroma = size_t(row / 2) * (c.lineSize / 2) + col / 2;
        ASSERT_EQ(got, expectedPixel(p.y[size_t(row) * c.lineSize + col], p.u[chroma], p.v[chroma]))
            << col << "," << row;
      }
    }
  }
}

// A random picture of in-range samples: luma 16 to 235, chroma 16 to 240.
Picture inRangePicture(int width, int height) {
  // The line size equals the width, so the library calls below can use strides w and w / 2.
  Picture p(width, height, width);
  std::mt19937 random(11);
  // random() % 220 gives 0 to 219, so luma spans 16 to 235. Likewise % 225 gives chroma 16 to 240.
  for (uint8_t& s : p.y) s = uint8_t(16 + random() % 220);
  for (auto* plane : {&p.u, &p.v}) {
    for (uint8_t& s : *plane) s = uint8_t(16 + random() % 225);
  }
  return p;
}

int largestDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // The fourth byte of each pixel is skipped, since the libraries may write an alpha there where
    // ours writes zero.
    if (i % 4 != 3) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
  }
  return worst;
}

TEST(YuvToRgb, AgreesWithLibswscaleAndLibyuv) {
  const int w = 128, h = 96;
  const Picture p = inRangePicture(w, h);
  const std::vector<uint8_t> ours = p.convert();
  const int rowBytes = w * 4;

  // Both write top-down; a negative line size starting at the last row gives bottom-up rows.
  std::vector<uint8_t> scaled(ours.size());
  // BGRA puts bytes in memory as B, G, R, A, the same order as ours. SWS_POINT keeps the chroma
  // from being interpolated.
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  const uint8_t* src[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int srcStride[3] = {w, w / 2, w / 2};
  uint8_t* dst[1] = {scaled.data() + size_t(h - 1) * rowBytes};
  const int dstStride[1] = {-rowBytes};
  sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(sws);
  // Rounding differences are allowed up to 2 levels here and 3 for libyuv.
  EXPECT_LE(largestDifference(ours, scaled), 2);

  std::vector<uint8_t> yuv(ours.size());
  // libyuv's ARGB is B, G, R, A in memory. A result of 0 means success.
  ASSERT_EQ(libyuv::I420ToARGB(p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2,
                               yuv.data() + size_t(h - 1) * rowBytes, -rowBytes, w, h),
            0);
  EXPECT_LE(largestDifference(ours, yuv), 3);
}

// The kernels this build and processor have, besides the scalar one.
std::vector<YuvKernel> fasterKernels() {
  std::vector<YuvKernel> out;
  // Scalar is left out because it is the reference that these kernels are compared with.
  for (YuvKernel kernel : {YuvKernel::Sse2, YuvKernel::Avx2, YuvKernel::Avx512}) {
    if (yuvKernelAvailable(kernel)) out.push_back(kernel);
  }
  return out;
}

TEST(YuvToRgb, TheFastestKernelIsChosenAndTheScalarOneIsAlwaysThere) {
  EXPECT_TRUE(yuvKernelAvailable(YuvKernel::Scalar));
  EXPECT_TRUE(yuvKernelAvailable(bestYuvKernel()));
  // Avx512 is expected only when both avx512f and avx512bw are present. With neither AVX-512 nor
  // AVX2, only availability is checked.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    EXPECT_EQ(bestYuvKernel(), YuvKernel::Avx512);
  } else if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(bestYuvKernel(), YuvKernel::Avx2);
  }
}

// Every (y, u, v) triple, through every kernel, gives the scalar kernel's bytes. A picture 128 pixels
// wide holds one (u, v) pair a row pair, with the 256 luma values in its 64 blocks; 4096 pairs a
// picture, 16 pictures.
TEST(YuvToRgb, EveryKernelGivesTheScalarBytesForEveryTriple) {
  // 8192 rows make 4096 row pairs, each with its own (u, v). Sixteen pictures cover all 65536
  // pairs.
  constexpr int kWidth = 128, kPairsPerPicture = 4096, kHeight = 2 * kPairsPerPicture;
  std::vector<uint8_t> y(size_t(kWidth) * kHeight), u(size_t(kWidth / 2) * kPairsPerPicture), v(u.size());
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      // Block b = x / 2 of the row pair holds luma 4b to 4b + 3.
      y[size_t(row) * kWidth + x] = uint8_t(4 * (x / 2) + 2 * (row % 2) + x % 2);
    }
  }
  std::vector<uint8_t> expected(size_t(kWidth) * kHeight * 4), got(expected.size());
  for (int picture = 0; picture < 65536 / kPairsPerPicture; ++picture) {
    for (int pair = 0; pair < kPairsPerPicture; ++pair) {
      const int uv = picture * kPairsPerPicture + pair;
      // u is the high byte and v the low byte of the pair index: index 300 gives u = 1, v = 44.
      std::fill_n(&u[size_t(pair) * (kWidth / 2)], kWidth / 2, uint8_t(uv >> 8));
      std::fill_n(&v[size_t(pair) * (kWidth / 2)], kWidth / 2, uint8_t(uv & 0xFF));
    }
    convertYuv420ToRgb32With(YuvKernel::Scalar, kWidth, kHeight, kWidth, y.data(), u.data(), v.data(),
                             expected.data());
    for (YuvKernel kernel : fasterKernels()) {
      // Refilled before each kernel so bytes left over from the previous kernel cannot pass as
      // correct.
      std::fill(got.begin(), got.end(), 0xA5);
      convertYuv420ToRgb32With(kernel, kWidth, kHeight, kWidth, y.data(), u.data(), v.data(), got.data());
      const auto mismatch = std::mismatch(expected.begin(), expected.end(), got.begin());
      ASSERT_TRUE(mismatch.first == expected.end())
          << yuvKernelName(kernel) << ": byte " << (mismatch.first - expected.begin()) << " of picture " << picture;
    }
  }
}

// Odd and even sizes, padded rows, random samples (outside the nominal ranges too): every kernel
// writes the scalar kernel's bytes and leaves what it leaves.
TEST(YuvToRgb, EveryKernelGivesTheScalarBytesOnOddSizedAndPaddedPictures) {
  struct Case {
    int width, height, padding;
  };
  std::mt19937 random(11);
  for (const Case& c : {Case{2, 2, 0}, Case{3, 3, 5}, Case{31, 7, 1}, Case{32, 2, 0}, Case{33, 5, 31},
                        Case{63, 9, 64}, Case{64, 4, 0}, Case{65, 65, 3}, Case{97, 17, 30}, Case{161, 5, 7},
                        Case{1920, 6, 64}, Case{1921, 3, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " + " + std::to_string(c.padding));
    // Rounds the line size up to even, so lineSize / 2 is exact: 97 + 30 = 127 becomes 128.
    const int lineSize = c.width + c.padding + ((c.width + c.padding) & 1);  // chroma rows are half a row
    std::vector<uint8_t> y(size_t(lineSize) * c.height), u(size_t(lineSize / 2) * ((c.height + 1) / 2)), v(u.size());
    for (auto* plane : {&y, &u, &v}) {
      for (uint8_t& b : *plane) b = uint8_t(random());
    }
    // Both buffers start with the same fill, so bytes a kernel leaves unwritten must match the
    // scalar kernel's too.
    std::vector<uint8_t> expected(size_t(c.width) * c.height * 4, 0x5A);
    convertYuv420ToRgb32With(YuvKernel::Scalar, uint16_t(c.width), uint16_t(c.height), lineSize, y.data(), u.data(),
                             v.data(), expected.data());
    for (YuvKernel kernel : fasterKernels()) {
      std::vector<uint8_t> got(expected.size(), 0x5A);
      convertYuv420ToRgb32With(kernel, uint16_t(c.width), uint16_t(c.height), lineSize, y.data(), u.data(), v.data(),
                               got.data());
      EXPECT_TRUE(got == expected) << yuvKernelName(kernel);
    }
  }
}

}  // namespace
