#pragma once
// The record of one published picture: where its planes are, its size, where it sits on the host
// display, and the times it went through.

#include <cstdint>

struct DisplayFrame {
  int32_t number;  // 0 for a decoder's first published picture, then one more each
  // Planar YUV: Y, U, V (the fourth unused). RGB: plane 0 is the 32-bit RGB buffer.
  uint8_t* planes[4];
  int32_t width;
  int32_t height;
  int32_t stride;  // line size in bytes of the luma plane
  int32_t sourceX;
  int32_t sourceY;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t destinationWidth;
  int32_t destinationHeight;
  int32_t topWindow;
  uint64_t serverTimestamp;
  uint64_t receiptTime;
  uint64_t decodeStart;
  uint64_t decodeEnd;
};
