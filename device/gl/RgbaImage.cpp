/*
 * Converts between the straight-alpha RGBA picture in memory and cairo's premultiplied ARGB32
 * surfaces, and moves pictures to and from PNG files through cairo. Loading lets cairo decode the
 * PNG into a surface, then un-premultiplies each 32-bit word into RGBA bytes. Saving checks the
 * picture's shape, fills a fresh surface through writeArgb32, and streams cairo's PNG bytes
 * through PngSink into a file opened by openOutputFile. The surface is flushed before its data is
 * touched and marked dirty after. The file is closed before errors are judged, so a failing close
 * is reported too.
 */
#include "device/gl/RgbaImage.h"

#include <cairo.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "device/OutputFile.h"

namespace farview::device {

namespace {

// Lets a Surface own a cairo surface, so it is destroyed on every return path of loadPng and
// savePng.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Where cairo's PNG bytes go: the open file; the first write error is kept.
struct PngSink {
  int fd;
  int error;
  // cairo's stream callback: any non-zero result of writeAll becomes CAIRO_STATUS_WRITE_ERROR,
  // which makes cairo_surface_write_to_png_stream fail, and the code stays in error for savePng's
  // message.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<PngSink*>(closure);
    sink->error = writeAll(sink->fd, data, length);
    return sink->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

// Colour times alpha over 255, rounded to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
// 100.
uint8_t multiply(uint8_t value, uint8_t alpha) { return static_cast<uint8_t>((value * alpha + 127) / 255); }

uint8_t divide(uint8_t value, uint8_t alpha) {
  if (alpha == 0) {
    return 0;
  }
  // Inverse of multiply, rounded: 100 at alpha 128 gives (25500 + 64) / 128 = 199, and at alpha
  // 255 any value comes back unchanged; a result past 255 is capped.
  unsigned result = (value * 255u + alpha / 2) / alpha;
  return static_cast<uint8_t>(result > 255 ? 255 : result);
}

}  // namespace

RgbaImage::RgbaImage(int width, int height)
    : width(width), height(height), pixels(static_cast<size_t>(width) * height * 4, 0) {}

void RgbaImage::reshape(int newWidth, int newHeight, RowOrder order) {
  width = newWidth;
  height = newHeight;
  rowOrder = order;
  // Only resizes, with no fill: growing appends zero bytes, and the bytes that stay are read under
  // the new shape.
  pixels.resize(static_cast<size_t>(newWidth) * newHeight * 4);
}

RgbaImage RgbaImage::upright() const {
  if (rowOrder == RowOrder::TopDown) return *this;
  RgbaImage result(width, height);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  // row(y) on the source maps to its stored row, counted from the bottom when it is bottom-up,
  // while result is top-down, so this copy flips a bottom-up picture.
  for (int y = 0; y < height; ++y) std::memcpy(result.row(y), row(y), rowBytes);
  return result;
}

RgbaImage RgbaImage::premultiplied() const {
  RgbaImage result = *this;
  // Alpha, byte 3 of each pixel, is left as it is; only R, G and B are scaled by it.
  for (size_t i = 0; i < result.pixels.size(); i += 4) {
    uint8_t alpha = result.pixels[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      result.pixels[i + c] = multiply(result.pixels[i + c], alpha);
    }
  }
  return result;
}

void writeArgb32(const RgbaImage& image, uint8_t* data, int stride) {
  for (int y = 0; y < image.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const uint8_t* source = image.row(y);
    if constexpr (std::endian::native == std::endian::little) {
      // An opaque row (the usual picture) needs only R and B swapped: word operations that the
      // compiler turns into vector code, in one pass; a row with any translucent pixel is done again below.
      uint32_t alphas = 0xFF000000u;
      for (int x = 0; x < image.width; ++x) {
        uint32_t rgba = 0;
        std::memcpy(&rgba, source + static_cast<size_t>(x) * 4, 4);
        // alphas keeps its top byte (A in a little-endian word) only while every pixel so far has
        // A = 255; its low bits start at zero and stay zero.
        alphas &= rgba;
        // Bytes R, G, B, A load as the word A<<24 | B<<16 | G<<8 | R; keeping A and G and swapping
        // the lowest and third bytes gives A<<24 | R<<16 | G<<8 | B, cairo's order.
        row[x] = (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
      }
      // All opaque: multiplying by 255 changes nothing, so the swapped row is already final.
      if (alphas == 0xFF000000u) continue;
    }
    // Big-endian hosts and rows with translucency: each colour is premultiplied and the word is
    // built by shifts, which holds in either byte order because cairo reads native words.
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* in = source + static_cast<size_t>(x) * 4;
      const uint8_t alpha = in[3];
      row[x] = (uint32_t{alpha} << 24) | (uint32_t{multiply(in[0], alpha)} << 16) |
               (uint32_t{multiply(in[1], alpha)} << 8) | multiply(in[2], alpha);
    }
  }
}

// cairo keeps ARGB32 as native 32-bit words with premultiplied colour.
bool loadPng(const std::string& path, RgbaImage* image, std::string* error) {
  Surface surface(cairo_image_surface_create_from_png(path.c_str()));
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = path + ": " + cairo_status_to_string(status);
    return false;
  }
  // Required before the surface's data is read directly.
  cairo_surface_flush(surface.get());
  cairo_format_t format = cairo_image_surface_get_format(surface.get());
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    *error = path + ": unsupported pixel layout";
    return false;
  }
  int width = cairo_image_surface_get_width(surface.get());
  int height = cairo_image_surface_get_height(surface.get());
  // Rows may be padded: each row starts stride bytes after the previous one, not width * 4.
  int stride = cairo_image_surface_get_stride(surface.get());
  const uint8_t* data = cairo_image_surface_get_data(surface.get());
  RgbaImage result(width, height);
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t word = row[x];
      // RGB24 leaves the top byte unused, so alpha is taken as 255, and divide then returns each
      // colour unchanged.
      uint8_t alpha = format == CAIRO_FORMAT_RGB24 ? 255 : static_cast<uint8_t>(word >> 24);
      uint8_t* out = result.at(x, y);
      out[0] = divide(static_cast<uint8_t>(word >> 16), alpha);
      out[1] = divide(static_cast<uint8_t>(word >> 8), alpha);
      out[2] = divide(static_cast<uint8_t>(word), alpha);
      out[3] = alpha;
    }
  }
  *image = std::move(result);
  return true;
}

bool savePng(const RgbaImage& image, const std::string& path, std::string* error) {
  // Refuses a zero-sized picture, or one whose pixels vector does not match width and height,
  // before anything is created or opened.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    *error = path + ": empty or inconsistent picture";
    return false;
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = path + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  cairo_surface_flush(surface.get());
  // Rows go out top to bottom whatever image.rowOrder is, so the PNG is upright.
  writeArgb32(image, cairo_image_surface_get_data(surface.get()), cairo_image_surface_get_stride(surface.get()));
  // Tells cairo that its data was changed directly, after the write and before cairo reads the
  // surface for encoding.
  cairo_surface_mark_dirty(surface.get());
  // Opened here rather than by cairo, so that what stands at the path is looked at first.
  OutputFileFailure failure;
  const int fd = openOutputFile(path.c_str(), {}, &failure);
  if (fd < 0) {
    *error = path + ": " + outputFileReason(failure);
    return false;
  }
  PngSink sink{fd, 0};
  cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &PngSink::write, &sink);
  // A close failure is recorded only when no write failed earlier, so the first error wins.
  if (::close(fd) != 0 && sink.error == 0) sink.error = errno;
  // The system error is checked before cairo's status because a failed write also makes cairo
  // return its generic write error; the errno-based reason says more.
  if (sink.error != 0) {
    *error = path + ": " + outputFileReason({OutputFileFailure::Kind::System, sink.error});
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace farview::device
