#include "engine/video/YuvToRgb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/platform/Base.h"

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

// A kernel converts the 2 x 2 blocks of `pairs` column pairs of one row pair: picture rows top and
// bottom into their output rows. Every kernel gives the same bytes as the scalar one.
using RowPairKernel = void (*)(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                               uint8_t* outTop, uint8_t* outBottom, int pairs);

inline uint8_t saturate(int value) { return static_cast<uint8_t>(std::clamp(value >> 6, 0, 255)); }

inline void convertPixel(uint8_t y, const YuvLanes& chroma, uint8_t* out) {
  const YuvLanes& luma = kYuvToRgbY[y];
  out[0] = saturate(static_cast<int16_t>(luma[B] + chroma[B]));
  out[1] = saturate(static_cast<int16_t>(luma[G] + chroma[G]));
  out[2] = saturate(static_cast<int16_t>(luma[R] + chroma[R]));
  out[3] = 0;
}

void convertRowPairScalar(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                          uint8_t* outTop, uint8_t* outBottom, int pairs) {
  for (int c = 0; c < pairs; ++c) {
    YuvLanes chroma;
    for (int lane = 0; lane < 4; ++lane) {
      chroma[lane] = static_cast<int16_t>(kYuvToRgbU[u[c]][lane] + kYuvToRgbV[v[c]][lane]);
    }
    convertPixel(yTop[2 * c], chroma, outTop + 8 * c);
    convertPixel(yTop[2 * c + 1], chroma, outTop + 8 * c + 4);
    convertPixel(yBottom[2 * c], chroma, outBottom + 8 * c);
    convertPixel(yBottom[2 * c + 1], chroma, outBottom + 8 * c + 4);
  }
}

#if defined(__SSE2__)

inline __m128i lanes(const YuvTable& table, uint8_t sample) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[sample].data()));
}

// One 2 x 2 block per step: rows top and bottom, two pixels each.
void convertRowPairSse2(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u, const uint8_t* v,
                        uint8_t* outTop, uint8_t* outBottom, int pairs) {
  for (int c = 0; c < pairs; ++c) {
    // U + V once per block; lanes B, R, G, 0 reordered to the output order B, G, R, 0. The Y lanes are
    // B = R = G, so they need no reordering.
    __m128i chroma = _mm_add_epi16(lanes(kYuvToRgbU, u[c]), lanes(kYuvToRgbV, v[c]));
    chroma = _mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
    chroma = _mm_unpacklo_epi64(chroma, chroma);
    const uint8_t* t = yTop + 2 * c;
    const uint8_t* b = yBottom + 2 * c;
    __m128i top = _mm_unpacklo_epi64(lanes(kYuvToRgbY, t[0]), lanes(kYuvToRgbY, t[1]));
    __m128i bottom = _mm_unpacklo_epi64(lanes(kYuvToRgbY, b[0]), lanes(kYuvToRgbY, b[1]));
    top = _mm_srai_epi16(_mm_add_epi16(top, chroma), 6);
    bottom = _mm_srai_epi16(_mm_add_epi16(bottom, chroma), 6);
    __m128i pixels = _mm_packus_epi16(top, bottom);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outTop + 8 * c), pixels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outBottom + 8 * c), _mm_unpackhi_epi64(pixels, pixels));
  }
}

#endif

#if defined(__x86_64__) || defined(__i386__)
#define FARVIEW_YUV_AVX2 1

// The table entries computed instead of looked up, in 16-bit lanes. An entry is trunc(c x 64 x k + 0.5)
// for a clamped, offset sample k. With c x 64 = m + f for a whole m, floor(c x 64 x k + 0.5) is
// k x m + floor(f x k + 0.5), and the rounding multiplication gives the second part:
// mulhrs(k, a) = floor(k x a / 32768 + 0.5), with a the f x 32768 that holds for every k the table
// covers (found by trying them all, and checked against the tables, sample by sample, by the tests).
// A negative product is never a whole number plus one half, so truncating it instead of flooring it is
// one more.
struct Term {
  int16_t m;
  int16_t a;
};
constexpr Term kLuma{74, 16253};     // 1.164, k = 0 to 219
constexpr Term kBlueU{129, 4983};    // 2.018, k = -112 to 112
constexpr Term kGreenU{-25, -784};   // -0.391
constexpr Term kRedV{102, 4718};     // 1.596
constexpr Term kGreenV{-52, -1048};  // -0.813

// A term's constants in vector registers. The multiplier is hidden from the optimiser, which would
// otherwise trade the one multiplication for several shifts and additions.
struct TermVectors {
  __m256i m, a;
};

__attribute__((target("avx2"))) inline TermVectors vectors(const Term& t) {
  TermVectors v{_mm256_set1_epi16(t.m), _mm256_set1_epi16(t.a)};
  asm("" : "+x"(v.m));
  return v;
}

// floor(c x 64 x k + 0.5).
__attribute__((target("avx2"))) inline __m256i rounded(__m256i k, const TermVectors& t) {
  return _mm256_add_epi16(_mm256_mullo_epi16(k, t.m), _mm256_mulhrs_epi16(k, t.a));
}

// A chroma entry: `negative` is -1 in the lanes where the product is negative, 0 elsewhere.
__attribute__((target("avx2"))) inline __m256i chromaTerm(__m256i k, __m256i negative, const TermVectors& t) {
  return _mm256_sub_epi16(rounded(k, t), negative);
}

// The U and V samples of 16 column pairs clamped to 16..240, less 128: k in -112..112, in the lane order
// of the luma (groups of two samples 0, 2, 4, 6 in the low 128-bit lane, 1, 3, 5, 7 in the high one).
struct ChromaSamples {
  __m256i u, v;
};

__attribute__((target("avx2"))) inline ChromaSamples offsetChroma(const uint8_t* u, const uint8_t* v) {
  __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), 1);
  bytes = _mm256_min_epu8(_mm256_max_epu8(bytes, _mm256_set1_epi8(16)), _mm256_set1_epi8(static_cast<char>(240)));
  bytes = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));  // less 128, as signed bytes
  const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                         0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  bytes = _mm256_shuffle_epi8(bytes, order);
  return {_mm256_cvtepi8_epi16(_mm256_castsi256_si128(bytes)), _mm256_cvtepi8_epi16(_mm256_extracti128_si256(bytes, 1))};
}

// One channel of 16 pixels: the 16-bit sum shifted once (the saturation comes with the packing).
__attribute__((target("avx2"))) inline __m256i channel(__m256i luma, __m256i chroma) {
  return _mm256_srai_epi16(_mm256_add_epi16(luma, chroma), 6);
}

// The contributions of one 16-pixel half of a 32-pixel run, in 16-bit lanes.
struct Half {
  __m256i luma, blue, green, red;
};

// 32 pixels as 32-bit words B, G, R, 0, stored as four runs of 8. Each half holds its 16 pixels in the
// lane order 0-3, 8-11 | 4-7, 12-15: packing the two halves and interleaving the bytes, then the
// 16-bit pairs, gives runs of consecutive pixels.
__attribute__((target("avx2"))) inline void storePixels(const Half& low, const Half& high, uint8_t* out) {
  const __m256i blue = _mm256_packus_epi16(channel(low.luma, low.blue), channel(high.luma, high.blue));
  const __m256i green = _mm256_packus_epi16(channel(low.luma, low.green), channel(high.luma, high.green));
  const __m256i red = _mm256_packus_epi16(channel(low.luma, low.red), channel(high.luma, high.red));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i blueGreenLow = _mm256_unpacklo_epi8(blue, green), blueGreenHigh = _mm256_unpackhi_epi8(blue, green);
  const __m256i redLow = _mm256_unpacklo_epi8(red, zero), redHigh = _mm256_unpackhi_epi8(red, zero);
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_unpacklo_epi16(blueGreenLow, redLow));
  _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi16(blueGreenLow, redLow));
  _mm256_storeu_si256(o + 2, _mm256_unpacklo_epi16(blueGreenHigh, redHigh));
  _mm256_storeu_si256(o + 3, _mm256_unpackhi_epi16(blueGreenHigh, redHigh));
}

// 16 column pairs (32 pixels of each row) per step. Samples are taken in groups of four pixels (two
// chroma samples), reordered once so that every later step stays within 128-bit lanes.
__attribute__((target("avx2"))) void convertRowPairAvx2(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u,
                                                        const uint8_t* v, uint8_t* outTop, uint8_t* outBottom,
                                                        int pairs) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lumaOffset = _mm256_set1_epi8(16);
  const __m256i lumaRange = _mm256_set1_epi8(static_cast<char>(235 - 16));
  // Groups 0, 2, 4, 6 to the low lane, 1, 3, 5, 7 to the high one.
  const __m256i groups = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const TermVectors luma = vectors(kLuma), blueU = vectors(kBlueU), greenU = vectors(kGreenU),
                    redV = vectors(kRedV), greenV = vectors(kGreenV);
  // A row shorter than one step goes through the SSE2 kernel. Otherwise the column pairs before the top
  // output row's first 32-byte boundary do too, so that the steps' stores (and the bottom row's when
  // the row pitch allows) are aligned; an output row not even 8-byte aligned is taken as it comes. The
  // last step ends where the row ends, overlapping the one before it: it writes the same bytes again.
  if (pairs < 16) {
    convertRowPairSse2(yTop, yBottom, u, v, outTop, outBottom, pairs);
    return;
  }
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(outTop) & 31;
  int c = misalignment % 8 == 0 ? static_cast<int>((32 - misalignment) % 32 / 8) : 0;
  if (pairs - c < 16) c = 0;
  convertRowPairSse2(yTop, yBottom, u, v, outTop, outBottom, c);
  for (;; c = std::min(c + 16, pairs - 16)) {
    const auto [ku, kv] = offsetChroma(u + c, v + c);
    // Blue and red have positive coefficients, green negative ones.
    const __m256i cb = chromaTerm(ku, _mm256_cmpgt_epi16(zero, ku), blueU);
    const __m256i cr = chromaTerm(kv, _mm256_cmpgt_epi16(zero, kv), redV);
    const __m256i cg = _mm256_add_epi16(chromaTerm(ku, _mm256_cmpgt_epi16(ku, zero), greenU),
                                        chromaTerm(kv, _mm256_cmpgt_epi16(kv, zero), greenV));
    // Each chroma sample doubled for its two columns: the low halves serve pixels 0-15, the high
    // halves 16-31, in the lane order of the luma below.
    Half low{zero, _mm256_unpacklo_epi16(cb, cb), _mm256_unpacklo_epi16(cg, cg), _mm256_unpacklo_epi16(cr, cr)};
    Half high{zero, _mm256_unpackhi_epi16(cb, cb), _mm256_unpackhi_epi16(cg, cg), _mm256_unpackhi_epi16(cr, cr)};

    // Both rows in one pass: their loads and stores overlap.
#pragma GCC unroll 2
    for (int row = 0; row < 2; ++row) {
      const uint8_t* y = (row == 0 ? yTop : yBottom) + 2 * c;
      uint8_t* out = (row == 0 ? outTop : outBottom) + 8 * c;
      // Luma clamped to 16..235, less 16: 0..219.
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
      bytes = _mm256_min_epu8(_mm256_subs_epu8(bytes, lumaOffset), lumaRange);
      bytes = _mm256_permutevar8x32_epi32(bytes, groups);
      low.luma = rounded(_mm256_unpacklo_epi8(bytes, zero), luma);
      high.luma = rounded(_mm256_unpackhi_epi8(bytes, zero), luma);
      storePixels(low, high, out);
    }
    if (c + 16 >= pairs) break;
  }
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The AVX2 kernel's arithmetic on 512-bit vectors: 64 pixels of each row a step. The samples are
// grouped as there, four groups to each 128-bit lane, so every step after the first reordering stays
// within lanes and the stores come out as runs of consecutive pixels.
#define FARVIEW_AVX512 __attribute__((target("avx512f,avx512bw")))
// GCC 12's own 512-bit intrinsics start from a self-initialised "undefined" vector, which its
// uninitialised-use analysis then reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct TermVectors512 {
  __m512i m, a;
};

FARVIEW_AVX512 inline TermVectors512 vectors512(const Term& t) {
  TermVectors512 v{_mm512_set1_epi16(t.m), _mm512_set1_epi16(t.a)};
  asm("" : "+v"(v.m));
  return v;
}

FARVIEW_AVX512 inline __m512i rounded512(__m512i k, const TermVectors512& t) {
  return _mm512_add_epi16(_mm512_mullo_epi16(k, t.m), _mm512_mulhrs_epi16(k, t.a));
}

// A chroma entry: one more in the lanes of `negative`, where the product is negative.
FARVIEW_AVX512 inline __m512i chromaTerm512(__m512i k, __mmask32 negative, const TermVectors512& t) {
  const __m512i r = rounded512(k, t);
  return _mm512_mask_add_epi16(r, negative, r, _mm512_set1_epi16(1));
}

struct ChromaSamples512 {
  __m512i u, v;
};

// The U and V samples of 32 column pairs, clamped and less 128 as for the AVX2 kernel, in 16-bit lanes:
// 128-bit lane j holds the sample groups j, j + 4, j + 8 and j + 12 (two samples each).
FARVIEW_AVX512 inline ChromaSamples512 offsetChroma512(const uint8_t* u, const uint8_t* v) {
  __m512i bytes = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u))),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), 1);
  bytes = _mm512_min_epu8(_mm512_max_epu8(bytes, _mm512_set1_epi8(16)), _mm512_set1_epi8(static_cast<char>(240)));
  bytes = _mm512_xor_si512(bytes, _mm512_set1_epi8(static_cast<char>(0x80)));
  const __m512i order = _mm512_set_epi16(31, 30, 23, 22, 15, 14, 7, 6, 29, 28, 21, 20, 13, 12, 5, 4,  //
                                         27, 26, 19, 18, 11, 10, 3, 2, 25, 24, 17, 16, 9, 8, 1, 0);
  return {_mm512_permutexvar_epi16(order, _mm512_cvtepi8_epi16(_mm512_castsi512_si256(bytes))),
          _mm512_permutexvar_epi16(order, _mm512_cvtepi8_epi16(_mm512_extracti64x4_epi64(bytes, 1)))};
}

FARVIEW_AVX512 inline __m512i channel512(__m512i luma, __m512i chroma) {
  return _mm512_srai_epi16(_mm512_add_epi16(luma, chroma), 6);
}

struct Half512 {
  __m512i luma, blue, green, red;
};

// 64 pixels as 32-bit words B, G, R, 0, stored as four runs of 16.
FARVIEW_AVX512 inline void storePixels512(const Half512& low, const Half512& high, uint8_t* out) {
  const __m512i blue = _mm512_packus_epi16(channel512(low.luma, low.blue), channel512(high.luma, high.blue));
  const __m512i green = _mm512_packus_epi16(channel512(low.luma, low.green), channel512(high.luma, high.green));
  const __m512i red = _mm512_packus_epi16(channel512(low.luma, low.red), channel512(high.luma, high.red));
  const __m512i zero = _mm512_setzero_si512();
  const __m512i blueGreenLow = _mm512_unpacklo_epi8(blue, green), blueGreenHigh = _mm512_unpackhi_epi8(blue, green);
  const __m512i redLow = _mm512_unpacklo_epi8(red, zero), redHigh = _mm512_unpackhi_epi8(red, zero);
  _mm512_storeu_si512(out, _mm512_unpacklo_epi16(blueGreenLow, redLow));
  _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi16(blueGreenLow, redLow));
  _mm512_storeu_si512(out + 128, _mm512_unpacklo_epi16(blueGreenHigh, redHigh));
  _mm512_storeu_si512(out + 192, _mm512_unpackhi_epi16(blueGreenHigh, redHigh));
}

// 32 column pairs (64 pixels of each row) a step; shorter rows go through the AVX2 kernel, and the
// column pairs before the top output row's first 64-byte boundary through the SSE2 one.
FARVIEW_AVX512 void convertRowPairAvx512(const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u,
                                         const uint8_t* v, uint8_t* outTop, uint8_t* outBottom, int pairs) {
  if (pairs < 32) {
    convertRowPairAvx2(yTop, yBottom, u, v, outTop, outBottom, pairs);
    return;
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lumaOffset = _mm512_set1_epi8(16);
  const __m512i lumaRange = _mm512_set1_epi8(static_cast<char>(235 - 16));
  // Groups j, j + 4, j + 8, j + 12 to lane j.
  const __m512i groups = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const TermVectors512 luma = vectors512(kLuma), blueU = vectors512(kBlueU), greenU = vectors512(kGreenU),
                       redV = vectors512(kRedV), greenV = vectors512(kGreenV);
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(outTop) & 63;
  int c = misalignment % 8 == 0 ? static_cast<int>((64 - misalignment) % 64 / 8) : 0;
  if (pairs - c < 32) c = 0;
  convertRowPairSse2(yTop, yBottom, u, v, outTop, outBottom, c);
  for (;; c = std::min(c + 32, pairs - 32)) {
    const auto [ku, kv] = offsetChroma512(u + c, v + c);
    const __m512i cb = chromaTerm512(ku, _mm512_cmpgt_epi16_mask(zero, ku), blueU);
    const __m512i cr = chromaTerm512(kv, _mm512_cmpgt_epi16_mask(zero, kv), redV);
    const __m512i cg = _mm512_add_epi16(chromaTerm512(ku, _mm512_cmpgt_epi16_mask(ku, zero), greenU),
                                        chromaTerm512(kv, _mm512_cmpgt_epi16_mask(kv, zero), greenV));
    Half512 low{zero, _mm512_unpacklo_epi16(cb, cb), _mm512_unpacklo_epi16(cg, cg), _mm512_unpacklo_epi16(cr, cr)};
    Half512 high{zero, _mm512_unpackhi_epi16(cb, cb), _mm512_unpackhi_epi16(cg, cg), _mm512_unpackhi_epi16(cr, cr)};
#pragma GCC unroll 2
    for (int row = 0; row < 2; ++row) {
      const uint8_t* y = (row == 0 ? yTop : yBottom) + 2 * c;
      uint8_t* out = (row == 0 ? outTop : outBottom) + 8 * c;
      __m512i bytes = _mm512_loadu_si512(y);
      bytes = _mm512_min_epu8(_mm512_subs_epu8(bytes, lumaOffset), lumaRange);
      bytes = _mm512_permutexvar_epi32(groups, bytes);
      low.luma = rounded512(_mm512_unpacklo_epi8(bytes, zero), luma);
      high.luma = rounded512(_mm512_unpackhi_epi8(bytes, zero), luma);
      storePixels512(low, high, out);
    }
    if (c + 32 >= pairs) break;
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool hasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}

#endif

RowPairKernel kernelFor(YuvKernel kernel) {
  switch (kernel) {
#if defined(__SSE2__)
    case YuvKernel::Sse2:
      return convertRowPairSse2;
#endif
#if defined(FARVIEW_YUV_AVX2)
    case YuvKernel::Avx2:
      return hasAvx2() ? convertRowPairAvx2 : nullptr;
    case YuvKernel::Avx512:
      return hasAvx512() ? convertRowPairAvx512 : nullptr;
#endif
    case YuvKernel::Scalar:
      return convertRowPairScalar;
    default:
      return nullptr;
  }
}

}  // namespace

bool yuvKernelAvailable(YuvKernel kernel) { return kernelFor(kernel) != nullptr; }

YuvKernel bestYuvKernel() {
  static const YuvKernel best = yuvKernelAvailable(YuvKernel::Avx512) ? YuvKernel::Avx512
                                : yuvKernelAvailable(YuvKernel::Avx2) ? YuvKernel::Avx2
                                : yuvKernelAvailable(YuvKernel::Sse2) ? YuvKernel::Sse2
                                                                      : YuvKernel::Scalar;
  return best;
}

const char* yuvKernelName(YuvKernel kernel) {
  switch (kernel) {
    case YuvKernel::Scalar: return "scalar";
    case YuvKernel::Sse2: return "SSE2";
    case YuvKernel::Avx2: return "AVX2";
    case YuvKernel::Avx512: return "AVX-512";
  }
  return "?";
}

void convertYuv420ToRgb32(uint16_t width, uint16_t height, int lumaLineSize, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* destination) {
  convertYuv420ToRgb32With(bestYuvKernel(), width, height, lumaLineSize, y, u, v, destination);
}

void convertYuv420ToRgb32With(YuvKernel kernel, uint16_t width, uint16_t height, int lumaLineSize, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, uint8_t* destination) {
  const RowPairKernel convertRowPair = kernelFor(kernel);
  TESSERA_ASSERT(convertRowPair != nullptr);
  const ptrdiff_t lumaPitch = lumaLineSize;
  const ptrdiff_t chromaPitch = lumaLineSize >> 1;
  const ptrdiff_t outPitch = ptrdiff_t{width} * 4;
  for (int r = 0; 2 * r + 1 < height; ++r) {
    const uint8_t* yTop = y + 2 * r * lumaPitch;
    uint8_t* outTop = destination + (height - 1 - 2 * r) * outPitch;
    convertRowPair(yTop, yTop + lumaPitch, u + r * chromaPitch, v + r * chromaPitch, outTop, outTop - outPitch,
                   width / 2);
  }
}
