#pragma once
// Conversions between cairo's native 32-bit pixels (premultiplied A, R, G, B in one host-order word) and
// byte layouts (R, G, B, A premultiplied or straight). Internal to device/canvas.
// Threads: pure functions.

#include <cstddef>
#include <cstdint>

namespace farview::device {

// cairo ARGB32 rows (`stride` bytes apart) to packed R, G, B, A premultiplied.
void argb32ToPremultipliedRgba(const uint8_t* argb, int stride, int width, int height, uint8_t* rgba);
// Packed R, G, B, A premultiplied rows (`bytesPerRow` apart) to cairo ARGB32 rows.
void premultipliedRgbaToArgb32(const uint8_t* rgba, size_t bytesPerRow, int width, int height, uint8_t* argb,
                               int stride);
// Premultiplied R, G, B, A to straight alpha, in place (RgbaImage::premultiplied goes the other way).
void unpremultiplyInPlace(uint8_t* rgba, size_t bytes);

}  // namespace farview::device
