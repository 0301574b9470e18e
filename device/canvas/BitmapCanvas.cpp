/*
 * Backs a Canvas with a cairo ARGB32 image surface of clamped size, flipped so that user y runs
 * up. It converts the surface's rows into tight premultiplied or straight RGBA on demand.
 */
#include "device/canvas/BitmapCanvas.h"

#include <algorithm>
#include <cstring>

#include "device/canvas/PixelFormats.h"

namespace farview::device {

namespace {
// Example: 0 or −5 becomes 1, and 40000 becomes 32767.
int atLeastOne(int v) { return std::clamp(v, 1, 32767); }
}  // namespace

cairo_t* BitmapCanvas::makeContext(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, atLeastOne(width), atLeastOne(height));
  cairo_t* cairo = cairo_create(surface);
  // cairo_create took its own reference, so dropping ours leaves the surface alive until the
  // context is destroyed.
  cairo_surface_destroy(surface);  // the context holds it
  return cairo;
}

// The base transform maps user y to height − y: with height 100, point (10, 0) lands on device row
// 100, the bottom edge.
BitmapCanvas::BitmapCanvas(int width, int height)
    : Canvas(makeContext(width, height), Size{double(atLeastOne(width)), double(atLeastOne(height))},
             AffineTransform{1, 0, 0, -1, 0, double(atLeastOne(height))}),
      m_width(atLeastOne(width)),
      m_height(atLeastOne(height)) {}

BitmapCanvas::~BitmapCanvas() = default;

std::vector<uint8_t> BitmapCanvas::pixels() const {
  cairo_surface_t* surface = cairo_get_target(cairo());
  // The flush makes pending drawing reach the memory read below. The stride may exceed width × 4
  // and is passed on to the conversion.
  cairo_surface_flush(surface);
  std::vector<uint8_t> out(static_cast<size_t>(m_width) * m_height * 4);
  argb32ToPremultipliedRgba(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface), m_width,
                            m_height, out.data());
  return out;
}

RgbaImage BitmapCanvas::toRgba() const {
  RgbaImage image(m_width, m_height);
  image.pixels = pixels();
  unpremultiplyInPlace(image.pixels.data(), image.pixels.size());
  return image;
}

ImageRef BitmapCanvas::makeImage() const {
  const std::vector<uint8_t> bytes = pixels();
  return Image::fromPremultipliedRgba(m_width, m_height, bytes.data(), static_cast<size_t>(m_width) * 4);
}

}  // namespace farview::device
