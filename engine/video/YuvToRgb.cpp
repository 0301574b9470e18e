#include "engine/video/YuvToRgb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum Lane { B = 0, R = 1, G = 2 };

// trunc(coefficient x 64 x (clamp(i, lo, hi) - offset) + 0.5), in double precision, at compile time.
constexpr int16_t fixedPoint(double coefficient, int i, int lo, int hi, int offset) {
  return static_cast<int16_t>(coefficient * 64 * (std::clamp(i, lo, hi) - offset) + 0.5);
}

constexpr YuvTable makeTable(char plane) {
  YuvTable table{};
  for (int i = 0; i < 256; ++i) {
    YuvLanes& e = table[i];
    switch (plane) {
      case 'Y':
        e[B] = e[R] = e[G] = fixedPoint(1.164, i, 16, 235, 16);
        break;
      case 'U':
        e[B] = fixedPoint(2.018, i, 16, 240, 128);
        e[G] = fixedPoint(-0.391, i, 16, 240, 128);
        break;
      case 'V':
        e[R] = fixedPoint(1.596, i, 16, 240, 128);
        e[G] = fixedPoint(-0.813, i, 16, 240, 128);
        break;
    }
  }
  return table;
}

}  // namespace

alignas(16) constexpr YuvTable kYuvToRgbY = makeTable('Y');
alignas(16) constexpr YuvTable kYuvToRgbU = makeTable('U');
alignas(16) constexpr YuvTable kYuvToRgbV = makeTable('V');

namespace {

#if defined(__SSE2__)

inline __m128i lanes(const YuvTable& table, uint8_t sample) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[sample].data()));
}

// One 2 x 2 block: rows top and bottom, two pixels each.
inline void convertBlock(const uint8_t* yTop, const uint8_t* yBottom, uint8_t u, uint8_t v, uint8_t* outTop,
                         uint8_t* outBottom) {
  // U + V once per block; lanes B, R, G, 0 reordered to the output order B, G, R, 0. The Y lanes are
  // B = R = G, so they need no reordering.
  __m128i chroma = _mm_add_epi16(lanes(kYuvToRgbU, u), lanes(kYuvToRgbV, v));
  chroma = _mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
  chroma = _mm_unpacklo_epi64(chroma, chroma);
  __m128i top = _mm_unpacklo_epi64(lanes(kYuvToRgbY, yTop[0]), lanes(kYuvToRgbY, yTop[1]));
  __m128i bottom = _mm_unpacklo_epi64(lanes(kYuvToRgbY, yBottom[0]), lanes(kYuvToRgbY, yBottom[1]));
  top = _mm_srai_epi16(_mm_add_epi16(top, chroma), 6);
  bottom = _mm_srai_epi16(_mm_add_epi16(bottom, chroma), 6);
  __m128i pixels = _mm_packus_epi16(top, bottom);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outTop), pixels);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(outBottom), _mm_unpackhi_epi64(pixels, pixels));
}

#else

inline uint8_t saturate(int value) { return static_cast<uint8_t>(std::clamp(value >> 6, 0, 255)); }

inline void convertPixel(uint8_t y, const YuvLanes& chroma, uint8_t* out) {
  const YuvLanes& luma = kYuvToRgbY[y];
  out[0] = saturate(static_cast<int16_t>(luma[B] + chroma[B]));
  out[1] = saturate(static_cast<int16_t>(luma[G] + chroma[G]));
  out[2] = saturate(static_cast<int16_t>(luma[R] + chroma[R]));
  out[3] = 0;
}

inline void convertBlock(const uint8_t* yTop, const uint8_t* yBottom, uint8_t u, uint8_t v, uint8_t* outTop,
                         uint8_t* outBottom) {
  YuvLanes chroma;
  for (int lane = 0; lane < 4; ++lane) chroma[lane] = static_cast<int16_t>(kYuvToRgbU[u][lane] + kYuvToRgbV[v][lane]);
  convertPixel(yTop[0], chroma, outTop);
  convertPixel(yTop[1], chroma, outTop + 4);
  convertPixel(yBottom[0], chroma, outBottom);
  convertPixel(yBottom[1], chroma, outBottom + 4);
}

#endif

}  // namespace

void convertYuv420ToRgb32(uint16_t width, uint16_t height, int lumaLineSize, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* destination) {
  const ptrdiff_t lumaPitch = lumaLineSize;
  const ptrdiff_t chromaPitch = lumaLineSize >> 1;
  const ptrdiff_t outPitch = ptrdiff_t{width} * 4;
  for (int r = 0; 2 * r + 1 < height; ++r) {
    const uint8_t* yTop = y + 2 * r * lumaPitch;
    const uint8_t* yBottom = yTop + lumaPitch;
    const uint8_t* uRow = u + r * chromaPitch;
    const uint8_t* vRow = v + r * chromaPitch;
    uint8_t* outTop = destination + (height - 1 - 2 * r) * outPitch;
    uint8_t* outBottom = destination + (height - 2 - 2 * r) * outPitch;
    for (int c = 0; 2 * c + 1 < width; ++c) {
      convertBlock(yTop + 2 * c, yBottom + 2 * c, uRow[c], vRow[c], outTop + 8 * c, outBottom + 8 * c);
    }
  }
}

