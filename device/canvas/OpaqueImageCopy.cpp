#include "device/canvas/OpaqueImageCopy.h"

#include <emmintrin.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/canvas/Image.h"

namespace farview::device {

namespace {

// libyuv's limit on a side, source or destination.
constexpr double kMaxSide = 32768;

struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelBox intersect(const PixelBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// One row at its own size: B, G, R copied and alpha set in the same pass (16 bytes a step).
void copyRowOpaque(const uint8_t* source, uint8_t* destination, int pixels) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i bgrx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_or_si128(bgrx, alpha));
  }
  for (; i < pixels; ++i) {
    std::memcpy(destination + 4 * i, source + 4 * i, 3);
    destination[4 * i + 3] = 0xFF;
  }
}

bool whole(double v) { return std::isfinite(v) && v == std::nearbyint(v) && std::fabs(v) < kMaxSide; }

// The context's clip in device pixels; false when it is not made of whole-pixel rectangles.
bool deviceClip(cairo_t* cairo, std::vector<PixelBox>* boxes) {
  cairo_save(cairo);
  cairo_identity_matrix(cairo);
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cairo);
  cairo_restore(cairo);
  bool usable = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; usable && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    usable = whole(r.x) && whole(r.y) && whole(r.x + r.width) && whole(r.y + r.height);
    if (usable) {
      boxes->push_back({static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.x + r.width),
                        static_cast<int>(r.y + r.height)});
    }
  }
  cairo_rectangle_list_destroy(list);
  return usable;
}

}  // namespace

bool copyOpaqueImage(cairo_t* cairo, const Image& image, const cairo_matrix_t& m, CopyFilter filter) {
  if (image.layout() != Image::Layout::Bgrx) return false;
  // Axis-aligned, not mirrored left to right; a vertical flip is the source read bottom row first.
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !std::isfinite(m.xx) || m.yy == 0 || !std::isfinite(m.yy) ||
      !std::isfinite(m.x0) || !std::isfinite(m.y0)) {
    return false;
  }
  cairo_surface_t* target = cairo_get_group_target(cairo);
  if (target == nullptr || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
  double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  if (offsetX != 0 || offsetY != 0 || scaleX != 1 || scaleY != 1) return false;

  // Where the picture lands, to the nearest pixel edges.
  const int width = image.pixelWidth(), height = image.pixelHeight();
  const double left = m.x0, right = m.x0 + m.xx * width;
  const double top = std::min(m.y0, m.y0 + m.yy * height), bottom = std::max(m.y0, m.y0 + m.yy * height);
  if (!(right - left < kMaxSide && bottom - top < kMaxSide && std::fabs(left) < kMaxSide &&
        std::fabs(top) < kMaxSide)) {
    return false;
  }
  const PixelBox landing{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                         static_cast<int>(std::lround(right)), static_cast<int>(std::lround(bottom))};
  if (landing.empty() || width < 1 || height < 1) return false;

  std::vector<PixelBox> clip;
  if (!deviceClip(cairo, &clip)) return false;

  cairo_surface_flush(target);
  uint8_t* const pixels = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const PixelBox surface{0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)};
  if (pixels == nullptr) return false;
  cairo_surface_t* source = image.surface();
  cairo_surface_flush(source);
  const uint8_t* sourcePixels = cairo_image_surface_get_data(source);
  const int sourceStride = cairo_image_surface_get_stride(source);
  // The landing box's origin, which may lie outside the surface (libyuv writes only the clip within it).
  const uintptr_t origin = reinterpret_cast<uintptr_t>(pixels) + static_cast<intptr_t>(landing.y0) * stride +
                           static_cast<intptr_t>(landing.x0) * 4;
  // Alpha 1 for every written pixel: a row of 255 read again for each row.
  static const std::array<uint8_t, 32768> kOpaque = [] {
    std::array<uint8_t, 32768> row{};
    row.fill(255);
    return row;
  }();
  const libyuv::FilterMode mode = filter == CopyFilter::Nearest ? libyuv::kFilterNone : libyuv::kFilterBox;
  // At the picture's own size (the stream made for the view) a copy of rows is all there is to do.
  const bool ownSize = landing.x1 - landing.x0 == width && landing.y1 - landing.y0 == height;
  for (const PixelBox& box : clip) {
    const PixelBox part = box.intersect(landing).intersect(surface);
    if (part.empty()) continue;
    if (ownSize) {
      // Through the source in memory order, whichever way the rows land: it is the stream the copy
      // waits for (just written by another thread), and the processor fetches ahead along it.
      for (int i = 0; i < part.y1 - part.y0; ++i) {
        const int y = m.yy < 0 ? part.y1 - 1 - i : part.y0 + i;
        const int row = m.yy < 0 ? landing.y1 - 1 - y : y - landing.y0;
        copyRowOpaque(sourcePixels + static_cast<ptrdiff_t>(row) * sourceStride + (part.x0 - landing.x0) * 4,
                      pixels + static_cast<ptrdiff_t>(y) * stride + part.x0 * 4, part.x1 - part.x0);
      }
      continue;
    }
    libyuv::ARGBScaleClip(sourcePixels, sourceStride, width, m.yy < 0 ? -height : height,
                          reinterpret_cast<uint8_t*>(origin), stride, landing.x1 - landing.x0,
                          landing.y1 - landing.y0, part.x0 - landing.x0, part.y0 - landing.y0, part.x1 - part.x0,
                          part.y1 - part.y0, mode);
    if (format == CAIRO_FORMAT_ARGB32) {
      libyuv::ARGBCopyYToAlpha(kOpaque.data(), 0, pixels + static_cast<ptrdiff_t>(part.y0) * stride + part.x0 * 4,
                               stride, part.x1 - part.x0, part.y1 - part.y0);
    }
  }
  cairo_surface_mark_dirty(target);
  return true;
}

}  // namespace farview::device
