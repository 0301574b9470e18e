#pragma once
// The record of one published picture: where its planes are, its size, where it sits on the host
// display, and the times it went through.

#include <cstdint>

#include "engine/video/PictureFields.h"

struct DisplayFrame {
  int32_t number;  // 0 for a decoder's first published picture, then one more each
  // Planar YUV: Y, U, V (the fourth unused). RGB: plane 0 is the 32-bit RGB buffer.
  uint8_t* planes[4];
  int32_t width;
  int32_t height;
  int32_t stride;  // line size in bytes of the luma plane
  hearth::HostPlacement host;  // source rectangle, destination size and top window, from the message
  uint64_t serverTimestamp;
  uint64_t receiptTime;
  uint64_t decodeStart;
  uint64_t decodeEnd;
};
