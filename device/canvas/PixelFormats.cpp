/*
 * Converts pixels one at a time between cairo's host-order 32-bit words and byte-ordered R, G, B,
 * A rows. Each pixel goes through a uint32_t copied with memcpy, so the shifts pick the channels
 * regardless of host byte order or alignment. Of the three conversions, only the conversion into
 * cairo clamps colours to alpha, and only unpremultiplying divides.
 */
#include "device/canvas/PixelFormats.h"

#include <cstring>

namespace farview::device {

void argb32ToPremultipliedRgba(const uint8_t* argb, int stride, int width, int height, uint8_t* rgba) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = argb + static_cast<size_t>(y) * stride;
    // The output is packed width * 4 bytes per row, while the input advances by `stride`.
    uint8_t* out = rgba + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      uint32_t word;
      std::memcpy(&word, row + x * 4, 4);
      out[x * 4 + 0] = static_cast<uint8_t>(word >> 16);
      out[x * 4 + 1] = static_cast<uint8_t>(word >> 8);
      out[x * 4 + 2] = static_cast<uint8_t>(word);
      out[x * 4 + 3] = static_cast<uint8_t>(word >> 24);
    }
  }
}

void premultipliedRgbaToArgb32(const uint8_t* rgba, size_t bytesPerRow, int width, int height, uint8_t* argb,
                               int stride) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = rgba + static_cast<size_t>(y) * bytesPerRow;
    uint8_t* row = argb + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const uint8_t a = in[x * 4 + 3];
      // A colour above its alpha is not premultiplied: cut it to the alpha, as cairo requires.
      const uint8_t r = in[x * 4 + 0] > a ? a : in[x * 4 + 0];
      const uint8_t g = in[x * 4 + 1] > a ? a : in[x * 4 + 1];
      const uint8_t b = in[x * 4 + 2] > a ? a : in[x * 4 + 2];
      const uint32_t word = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
      std::memcpy(row + x * 4, &word, 4);
    }
  }
}

void unpremultiplyInPlace(uint8_t* rgba, size_t bytes) {
  // A trailing partial pixel of fewer than four bytes is left untouched.
  for (size_t i = 0; i + 3 < bytes; i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0) {
      // At zero alpha the colour cannot be recovered, so it becomes black.
      rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Rounded division: 64 at alpha 128 gives (16320 + 64) / 128 = 128. A colour above its
      // alpha, such as 200 at alpha 100, gives 510 and is cut to 255.
      const unsigned v = (rgba[i + c] * 255u + a / 2) / a;
      rgba[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace farview::device
