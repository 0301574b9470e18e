#pragma once
// Planar YUV 4:2:0 (ITU-R BT.601, limited range) to 32-bit pixels, bytes B, G, R, 0, rows bottom-up.
// Four kernels give the same bytes: the scalar one (table look-ups), SSE2 (one 2 x 2 block a step),
// AVX2 (a row pair, 32 columns a step, the table entries computed instead of looked up) and AVX-512
// (the same, 64 columns a step); the fastest the processor has is chosen at run time. Pure functions;
// callable from any thread.

#include <array>
#include <cstdint>

// One table entry: four signed 16-bit lanes in the order B, R, G, 0.
using YuvLanes = std::array<int16_t, 4>;
using YuvTable = std::array<YuvLanes, 256>;

// The fixed-point (6 fraction bits) contributions of a Y, U or V sample to each lane, inputs clamped to
// the nominal ranges (luma 16 to 235, chroma 16 to 240).
extern const YuvTable kYuvToRgbY;
extern const YuvTable kYuvToRgbU;
extern const YuvTable kYuvToRgbV;

// Converts a width x height picture whose luma rows are lumaLineSize bytes apart (chroma rows half as
// far apart) into destination, which holds width x height x 4 bytes. Picture row y goes to output row
// height - 1 - y. Pixels are converted in 2 x 2 blocks: with an odd width the last column, with an odd
// height the last picture row (output row 0) is left as it was.
void convertYuv420ToRgb32(uint16_t width, uint16_t height, int lumaLineSize, const uint8_t* y, const uint8_t* u,
                          const uint8_t* v, uint8_t* destination);

enum class YuvKernel { Scalar, Sse2, Avx2, Avx512 };
// Whether this build and this processor have the kernel; the scalar one always.
bool yuvKernelAvailable(YuvKernel kernel);
// The one convertYuv420ToRgb32 uses.
YuvKernel bestYuvKernel();
// Its name for people: "scalar", "SSE2", "AVX2", "AVX-512".
const char* yuvKernelName(YuvKernel kernel);
// convertYuv420ToRgb32 with a given kernel, which must be available (checks, measurements).
void convertYuv420ToRgb32With(YuvKernel kernel, uint16_t width, uint16_t height, int lumaLineSize, const uint8_t* y,
                              const uint8_t* u, const uint8_t* v, uint8_t* destination);

