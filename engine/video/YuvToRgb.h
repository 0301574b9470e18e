#pragma once
// Planar YUV 4:2:0 (ITU-R BT.601, limited range) to 32-bit pixels, bytes B, G, R, 0, rows bottom-up.
// Pure function; callable from any thread.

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

