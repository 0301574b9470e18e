#pragma once
// An immutable picture: pixels in one of three layouts, a pixel size, a scale (pixels per point) and an
// orientation (how the stored pixels must be turned to show upright). Memory row 0 is the picture's top
// row as stored. Images are shared: `ImageRef` holds one; an image over a caller's buffer does not copy
// it and stays valid only while the caller keeps that buffer.
// Layouts:
// - PremultipliedRgba: 4 bytes a pixel, R, G, B, A with the colours multiplied by alpha;
// - Grey: 1 byte a pixel (a greyscale PNG without alpha keeps this layout; it can make an image mask);
// - Bgrx: 4 bytes a pixel, B, G, R and an ignored byte (the RGB frames the video decoder writes).
// Threads: any thread; an image is never changed after it is made.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/canvas/Geometry.h"
#include "device/gl/RgbaImage.h"

namespace farview::device {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
 public:
  // The platform's orientation values, in its order.
  enum class Orientation : int {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
  };
  enum class Layout { PremultipliedRgba, Grey, Bgrx };

  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // A copy of straight-alpha RGBA pixels (rows top to bottom). Null for an empty picture.
  static ImageRef fromRgba(const RgbaImage& pixels, double scale = 1, Orientation orientation = Orientation::Up);
  // A copy of premultiplied R, G, B, A pixels with `bytesPerRow` bytes a row. Null when empty.
  static ImageRef fromPremultipliedRgba(int width, int height, const uint8_t* pixels, size_t bytesPerRow);
  // A copy of one-byte grey samples. Null when empty.
  static ImageRef fromGrey(int width, int height, const uint8_t* samples, size_t bytesPerRow);
  // An image over the caller's B, G, R, ignored pixels (width x 4 bytes a row), without a copy: the caller
  // keeps `pixels` alive and unchanged while the image is drawn. Null when empty.
  static ImageRef overBgrx(const uint8_t* pixels, int width, int height);

  // A PNG file or PNG bytes. Null with a reason in `error` when missing or damaged. A greyscale PNG without
  // alpha gives a Grey image; every other PNG a PremultipliedRgba one.
  static ImageRef loadPng(const std::string& path, std::string* error);
  static ImageRef decodePng(const std::vector<uint8_t>& bytes, std::string* error);
  // JPEG bytes (libjpeg-turbo). Null with a reason when damaged. Greyscale JPEGs give Grey images. With
  // `shorterSideAtLeast` the picture is scaled down while it is decoded (by 1/2, 1/4 or 1/8) as far as
  // its shorter side stays at least that many pixels.
  static ImageRef decodeJpeg(const std::vector<uint8_t>& bytes, std::string* error, int shorterSideAtLeast = 0);
  static ImageRef loadJpeg(const std::string& path, std::string* error);

  // The same pixels shown with another orientation and scale (shares the pixels).
  ImageRef withOrientation(Orientation orientation, double scale = 1) const;

  int pixelWidth() const { return m_width; }
  int pixelHeight() const { return m_height; }
  double scale() const { return m_scale; }
  Orientation orientation() const { return m_orientation; }
  Layout layout() const { return m_layout; }
  // The size in points, upright: pixels / scale, width and height swapped for the left and right
  // orientations (mirrored ones included).
  Size size() const;

  // A rectangle of this image in pixels, y = 0 at memory row 0, rounded outward to whole pixels and cut
  // to the image; shares nothing with this image's future (the pixels are copied). Null when empty.
  ImageRef subImage(const Rect& pixelRect) const;

  // Straight-alpha RGBA, memory row 0 first (orientation not applied): for textures, tests and PNG files.
  RgbaImage toRgba() const;
  // PNG (straight alpha). False with a reason on failure.
  bool savePng(const std::string& path, std::string* error) const;
  // JPEG of the pixels as stored (orientation not applied), quality 0..1 mapped to 0..100. Empty with a
  // reason on failure.
  std::vector<uint8_t> encodeJpeg(double quality, std::string* error = nullptr) const;

  // The cairo surface of the pixels (ARGB32 for PremultipliedRgba, A8 holding the samples for Grey,
  // RGB24 for Bgrx). Owned by the image.
  cairo_surface_t* surface() const { return m_surface; }

 private:
  friend ImageRef maskImage(const ImageRef& image, const std::shared_ptr<const class ImageMask>& mask);
  struct Pixels;  // keeps the bytes a surface points into
  Image(Layout layout, cairo_surface_t* surface, std::shared_ptr<Pixels> pixels, double scale,
        Orientation orientation);
  static ImageRef adopt(Layout layout, cairo_surface_t* surface, std::shared_ptr<Pixels> pixels = nullptr,
                        double scale = 1, Orientation orientation = Orientation::Up);

  const Layout m_layout;
  cairo_surface_t* const m_surface;     // referenced; shared by images that share the pixels
  const std::shared_ptr<Pixels> m_pixels;
  const int m_width;
  const int m_height;
  const double m_scale;
  const Orientation m_orientation;
};

// An image mask: made from a Grey image, sample s lets paint through with alpha 1 - s/255 (it paints
// where the mask is black).
// Threads: like Image.
class ImageMask;
using ImageMaskRef = std::shared_ptr<const ImageMask>;

class ImageMask {
 public:
  ~ImageMask();
  ImageMask(const ImageMask&) = delete;
  ImageMask& operator=(const ImageMask&) = delete;

  // Null when `grey` is absent or not a Grey image.
  static ImageMaskRef fromImage(const ImageRef& grey);

  int pixelWidth() const { return m_width; }
  int pixelHeight() const { return m_height; }
  // The coverage as a cairo A8 surface (alpha = 255 - sample). Owned by the mask.
  cairo_surface_t* surface() const { return m_surface; }

 private:
  explicit ImageMask(cairo_surface_t* surface);
  cairo_surface_t* const m_surface;
  const int m_width;
  const int m_height;
};

// `image` masked by `mask`, the mask stretched over the image, mask row 0 on image row 0: a
// PremultipliedRgba image of the image's pixel size. Null when either is absent.
ImageRef maskImage(const ImageRef& image, const ImageMaskRef& mask);

}  // namespace farview::device
