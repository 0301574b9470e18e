/*
 * Makes images backed by cairo image surfaces from RGBA, premultiplied RGBA or grey memory, from
 * borrowed B, G, R, x frames, from PNG files or bytes, and as cut-outs of other images. Each maker
 * checks the size against fixed limits, fills a new surface and passes it to adopt, which refuses
 * failed or empty surfaces and otherwise owns them. Changing only orientation or scale shares the
 * surface by adding a cairo reference rather than copying pixels. ImageMask turns a grey image
 * into an A8 coverage surface with inverted samples, and maskImage paints an image through such a
 * mask into a new surface.
 */
#include "device/canvas/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/canvas/PictureFile.h"
#include "device/canvas/PixelFormats.h"

namespace farview::device {

namespace {

// The largest picture decoded or made: cairo's own limit per side, and a bound on memory.
constexpr int kMaxSide = 32767;
// Both limits apply before any allocation: a declared 32767 x 32767 picture passes the side check
// but fails the pixel count, since 1,073,676,289 exceeds 67,108,864.
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

// The product is formed in long long so that two large sides cannot overflow int before the
// comparison.
bool validSize(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         static_cast<long long>(width) * height <= kMaxPixels;
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// On failure the message is the path followed by the reason from readPictureFile, and bytes is
// left untouched.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  LocalFileProblem problem;
  std::optional<std::vector<uint8_t>> read = readPictureFile(path, &problem);
  if (!read) {
    setError(error, path + ": " + problem.reason);
    return false;
  }
  *bytes = std::move(*read);
  return true;
}

// Cursor for cairo's PNG stream callback: the whole file held in memory and how many bytes have
// been handed out so far.
struct PngReader {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
  PngReader* reader = static_cast<PngReader*>(closure);
  // Subtracting first avoids overflowing offset + length; a request for more than remains ends the
  // decode with a read error.
  if (reader->bytes->size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// The PNG colour type from the IHDR chunk (0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA); -1 when the
// header is not a PNG's.
int pngColourType(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 33 bytes are the 8-byte signature, the IHDR length and type, its 13 data bytes and its
  // CRC. IHDR must be the first chunk, at offset 12, and the colour type is byte 25, after width,
  // height and bit depth.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), kSignature, 8) != 0) return -1;
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return -1;
  return bytes[25];
}

// A new image surface ready for writing; null when cairo cannot make it.
cairo_surface_t* newSurface(cairo_format_t format, int width, int height) {
  // cairo reports failure through an error surface rather than null, hence the status check and
  // destroy.
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // cairo requires a flush before its data is written directly; callers then mark the surface
  // dirty.
  cairo_surface_flush(surface);
  return surface;
}

// The strides may differ because cairo can pad its rows, so each row is copied separately.
void copyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, size_t rowBytes, int rows) {
  for (int y = 0; y < rows; ++y) std::memcpy(to + y * toStride, from + y * fromStride, rowBytes);
}

}  // namespace

struct Image::Pixels {
  std::vector<uint8_t> bytes;  // empty when the surface's memory belongs to the caller or to cairo
};

// A zero, negative, infinite or NaN scale falls back to 1, so size() always divides by a positive
// finite number.
Image::Image(Layout layout, cairo_surface_t* surface, std::shared_ptr<Pixels> pixels, double scale,
             Orientation orientation)
    : m_layout(layout),
      m_surface(surface),
      m_pixels(std::move(pixels)),
      m_width(cairo_image_surface_get_width(surface)),
      m_height(cairo_image_surface_get_height(surface)),
      m_scale(std::isfinite(scale) && scale > 0 ? scale : 1),
      m_orientation(orientation) {}

// Each Image holds one reference to its surface; withOrientation adds a reference before sharing
// it.
Image::~Image() { cairo_surface_destroy(m_surface); }

ImageRef Image::adopt(Layout layout, cairo_surface_t* surface, std::shared_ptr<Pixels> pixels, double scale,
                      Orientation orientation) {
  // A surface passed in becomes this function's to handle: one that failed or has no pixels is
  // destroyed here.
  if (surface == nullptr) return nullptr;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(surface) <= 0 ||
      cairo_image_surface_get_height(surface) <= 0) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return ImageRef(new Image(layout, surface, std::move(pixels), scale, orientation));
}

// The buffer must hold exactly width x height x 4 bytes. It is premultiplied into a temporary,
// copied into a new surface, and then rewrapped to carry the orientation and scale.
ImageRef Image::fromRgba(const RgbaImage& pixels, double scale, Orientation orientation) {
  if (!validSize(pixels.width, pixels.height) ||
      pixels.pixels.size() != static_cast<size_t>(pixels.width) * pixels.height * 4) {
    return nullptr;
  }
  const RgbaImage premultiplied = pixels.premultiplied();
  ImageRef image = fromPremultipliedRgba(pixels.width, pixels.height, premultiplied.pixels.data(),
                                         static_cast<size_t>(pixels.width) * 4);
  return image == nullptr ? nullptr : image->withOrientation(orientation, scale);
}

ImageRef Image::fromPremultipliedRgba(int width, int height, const uint8_t* pixels, size_t bytesPerRow) {
  // bytesPerRow may exceed width x 4 for padded rows, but never be less.
  if (!validSize(width, height) || pixels == nullptr || bytesPerRow < static_cast<size_t>(width) * 4) return nullptr;
  cairo_surface_t* surface = newSurface(CAIRO_FORMAT_ARGB32, width, height);
  if (surface == nullptr) return nullptr;
  premultipliedRgbaToArgb32(pixels, bytesPerRow, width, height, cairo_image_surface_get_data(surface),
                            cairo_image_surface_get_stride(surface));
  // Tells cairo that its memory was written behind its back.
  cairo_surface_mark_dirty(surface);
  return adopt(Layout::PremultipliedRgba, surface);
}

ImageRef Image::fromGrey(int width, int height, const uint8_t* samples, size_t bytesPerRow) {
  // One byte a sample in an A8 surface; bytesPerRow must be at least the width.
  if (!validSize(width, height) || samples == nullptr || bytesPerRow < static_cast<size_t>(width)) return nullptr;
  cairo_surface_t* surface = newSurface(CAIRO_FORMAT_A8, width, height);
  if (surface == nullptr) return nullptr;
  copyRows(samples, bytesPerRow, cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
           width, height);
  cairo_surface_mark_dirty(surface);
  return adopt(Layout::Grey, surface);
}

ImageRef Image::overBgrx(const uint8_t* pixels, int width, int height) {
  if (!validSize(width, height) || pixels == nullptr) return nullptr;
  // cairo's RGB24 is a host-order word with the top byte unused: on a little-endian machine the bytes
  // are B, G, R and the ignored one, exactly the frames' layout. The surface only reads the memory.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "B, G, R, x frames are RGB24 only on little-endian hosts");
  // The surface wraps the caller's memory without copying, with rows exactly width x 4 bytes
  // apart, so the frame must stay alive for as long as the image is used.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<uint8_t*>(pixels), CAIRO_FORMAT_RGB24,
                                                                 width, height, width * 4);
  return adopt(Layout::Bgrx, surface);
}

ImageRef Image::loadPng(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return nullptr;
  ImageRef image = decodePng(bytes, error);
  // Only decode errors get the path here; readFile has already prefixed its own message.
  if (image == nullptr && error != nullptr) *error = path + ": " + *error;
  return image;
}

ImageRef Image::decodePng(const std::vector<uint8_t>& bytes, std::string* error) {
  const int colourType = pngColourType(bytes);
  if (colourType < 0) {
    setError(error, "not a PNG");
    return nullptr;
  }
  // Check the declared size before cairo allocates for it.
  const uint32_t width = (uint32_t(bytes[16]) << 24) | (uint32_t(bytes[17]) << 16) | (uint32_t(bytes[18]) << 8) | bytes[19];
  const uint32_t height = (uint32_t(bytes[20]) << 24) | (uint32_t(bytes[21]) << 16) | (uint32_t(bytes[22]) << 8) | bytes[23];
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels) {
    setError(error, "PNG size out of range");
    return nullptr;
  }
  PngReader reader{&bytes};
  // cairo pulls the bytes through readPngBytes, which fails rather than reading past the end.
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPngBytes, &reader);
  const cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    setError(error, std::string("damaged PNG: ") + cairo_status_to_string(status));
    return nullptr;
  }
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  // cairo decodes grey PNGs without alpha to RGB24, and colour type 0 marks them. The grey is
  // recovered from bits 8..15 of each host word, the green byte, and stored in a Grey image with
  // one byte a pixel.
  if (format == CAIRO_FORMAT_RGB24 && colourType == 0) {
    // Grey without alpha: keep one sample a pixel (cairo gave R = G = B).
    std::vector<uint8_t> samples(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t word;
        std::memcpy(&word, data + static_cast<size_t>(y) * stride + x * 4, 4);
        samples[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(word >> 8);
      }
    }
    cairo_surface_destroy(surface);
    // The decoded surface is no longer needed, because fromGrey makes its own copy of the samples.
    return fromGrey(w, h, samples.data(), w);
  }
  // Other RGB24 results are widened to ARGB32 so that colour images share one layout. Setting the
  // top byte to 0xFF makes each pixel opaque, and an opaque pixel needs no premultiplying.
  if (format == CAIRO_FORMAT_RGB24) {
    // Opaque colour: the same words with alpha 255 are valid premultiplied ARGB32.
    cairo_surface_t* argb = newSurface(CAIRO_FORMAT_ARGB32, w, h);
    if (argb == nullptr) {
      cairo_surface_destroy(surface);
      setError(error, "PNG too large");
      return nullptr;
    }
    uint8_t* out = cairo_image_surface_get_data(argb);
    const int outStride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint32_t word;
        std::memcpy(&word, data + static_cast<size_t>(y) * stride + x * 4, 4);
        word |= 0xFF000000u;
        std::memcpy(out + static_cast<size_t>(y) * outStride + x * 4, &word, 4);
      }
    }
    cairo_surface_mark_dirty(argb);
    cairo_surface_destroy(surface);
    return adopt(Layout::PremultipliedRgba, argb);
  }
  // Any other format from cairo is refused.
  if (format != CAIRO_FORMAT_ARGB32) {
    cairo_surface_destroy(surface);
    setError(error, "unsupported PNG pixel layout");
    return nullptr;
  }
  return adopt(Layout::PremultipliedRgba, surface);
}

ImageRef Image::loadJpeg(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return nullptr;
  ImageRef image = decodeJpeg(bytes, error);
  if (image == nullptr && error != nullptr) *error = path + ": " + *error;
  return image;
}

// No bytes are copied: the surface gains a cairo reference and the Pixels holder is shared. The
// new scale goes through the constructor's check.
ImageRef Image::withOrientation(Orientation orientation, double scale) const {
  cairo_surface_reference(m_surface);
  return ImageRef(new Image(m_layout, m_surface, m_pixels, scale, orientation));
}

Size Image::size() const {
  // Pixels divided by scale, with the sides swapped for the four quarter-turn orientations; e.g.
  // 200 x 100 pixels at scale 2 with Left gives 50 x 100.
  const double w = m_width / m_scale;
  const double h = m_height / m_scale;
  switch (m_orientation) {
    case Orientation::Left:
    case Orientation::Right:
    case Orientation::LeftMirrored:
    case Orientation::RightMirrored:
      return {h, w};
    default:
      return {w, h};
  }
}

ImageRef Image::subImage(const Rect& pixelRect) const {
  // Non-finite values are refused first, since they cannot be rounded to whole pixels or cast to
  // int.
  if (!std::isfinite(pixelRect.x()) || !std::isfinite(pixelRect.y()) || !std::isfinite(pixelRect.width()) ||
      !std::isfinite(pixelRect.height())) {
    return nullptr;
  }
  // Rounded outward to whole pixels and cut to the image; e.g. (1.5, 0, 2, 2) on a 3 x 3 image
  // rounds to (1, 0, 3, 2) and becomes (1, 0, 2, 2).
  const Rect cut = pixelRect.integral().intersection(Rect(0, 0, m_width, m_height));
  if (cut.isEmpty()) return nullptr;
  const int x0 = static_cast<int>(cut.x());
  const int y0 = static_cast<int>(cut.y());
  const int w = static_cast<int>(cut.width());
  const int h = static_cast<int>(cut.height());
  // Flushed so that the memory read below holds all pending drawing.
  cairo_surface_flush(m_surface);
  const uint8_t* data = cairo_image_surface_get_data(m_surface);
  const int stride = cairo_image_surface_get_stride(m_surface);
  // A Grey cut-out reuses fromGrey, which reads the rows with the source's stride.
  if (m_layout == Layout::Grey) return fromGrey(w, h, data + static_cast<size_t>(y0) * stride + x0, stride);
  // Colour layouts use 4 bytes a pixel; a Bgrx cut-out gets its own RGB24 copy, so it no longer
  // depends on the caller's frame.
  const cairo_format_t format = m_layout == Layout::Bgrx ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  cairo_surface_t* surface = newSurface(format, w, h);
  if (surface == nullptr) return nullptr;
  copyRows(data + static_cast<size_t>(y0) * stride + x0 * 4, stride, cairo_image_surface_get_data(surface),
           cairo_image_surface_get_stride(surface), static_cast<size_t>(w) * 4, h);
  cairo_surface_mark_dirty(surface);
  return adopt(m_layout, surface);
}

RgbaImage Image::toRgba() const { return surfaceToRgba(m_surface); }

// The image is written as RGBA, and error is replaced only when saving fails.
bool Image::savePng(const std::string& path, std::string* error) const {
  std::string reason;
  const bool saved = device::savePng(toRgba(), path, &reason);
  if (!saved) setError(error, reason);
  return saved;
}

ImageMask::ImageMask(cairo_surface_t* surface)
    : m_surface(surface), m_width(cairo_image_surface_get_width(surface)), m_height(cairo_image_surface_get_height(surface)) {}

ImageMask::~ImageMask() { cairo_surface_destroy(m_surface); }

// Only Grey images qualify; null or any other layout gives null.
ImageMaskRef ImageMask::fromImage(const ImageRef& grey) {
  if (grey == nullptr || grey->layout() != Image::Layout::Grey) return nullptr;
  const int w = grey->pixelWidth();
  const int h = grey->pixelHeight();
  cairo_surface_t* source = grey->surface();
  cairo_surface_flush(source);
  const uint8_t* in = cairo_image_surface_get_data(source);
  const int inStride = cairo_image_surface_get_stride(source);
  cairo_surface_t* surface = newSurface(CAIRO_FORMAT_A8, w, h);
  if (surface == nullptr) return nullptr;
  uint8_t* out = cairo_image_surface_get_data(surface);
  const int outStride = cairo_image_surface_get_stride(surface);
  // Paint goes through where the sample is dark: coverage 1 - s/255.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // For example, a black sample of 0 becomes 255, full coverage, and a sample of 200 becomes
      // 55.
      out[static_cast<size_t>(y) * outStride + x] = static_cast<uint8_t>(255 - in[static_cast<size_t>(y) * inStride + x]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return ImageMaskRef(new ImageMask(surface));
}

// A new ARGB32 surface the size of image, painted with image only where the mask's coverage lets
// it through.
ImageRef maskImage(const ImageRef& image, const ImageMaskRef& mask) {
  if (image == nullptr || mask == nullptr) return nullptr;
  const int w = image->pixelWidth();
  const int h = image->pixelHeight();
  cairo_surface_t* surface = newSurface(CAIRO_FORMAT_ARGB32, w, h);
  if (surface == nullptr) return nullptr;
  cairo_t* cairo = cairo_create(surface);
  ImageRef source = image;
  // A Grey image is first turned into RGBA so that it paints as grey colour, because an A8 source
  // surface would paint as alpha only.
  if (image->layout() == Image::Layout::Grey) source = Image::fromRgba(image->toRgba());
  // If that conversion fails, the result is the new surface left fully transparent.
  if (source != nullptr) {
    cairo_set_source_surface(cairo, source->surface(), 0, 0);
    cairo_pattern_t* coverage = cairo_pattern_create_for_surface(mask->surface());
    // The mask stretched over the image, row 0 on row 0.
    cairo_matrix_t matrix;
    // A pattern matrix maps user space to pattern space, so the mask size over the image size
    // stretches the mask; e.g. a 50-pixel mask over a 100-pixel image gives 0.5, and image pixel
    // 80 samples mask pixel 40.
    cairo_matrix_init_scale(&matrix, static_cast<double>(mask->pixelWidth()) / w,
                            static_cast<double>(mask->pixelHeight()) / h);
    cairo_pattern_set_matrix(coverage, &matrix);
    // PAD repeats the edge coverage for sample points at or just past the mask's border, instead
    // of leaving those edges transparent.
    cairo_pattern_set_extend(coverage, CAIRO_EXTEND_PAD);
    cairo_mask(cairo, coverage);
    cairo_pattern_destroy(coverage);
  }
  cairo_destroy(cairo);
  // Flushed so that the masked painting is in memory before the surface is adopted.
  cairo_surface_flush(surface);
  return Image::adopt(Image::Layout::PremultipliedRgba, surface);
}

}  // namespace farview::device
