#pragma once
// A canvas over pixels in memory: width x height, bytes R, G, B, A with premultiplied alpha; origin at the
// bottom-left, y upwards, memory row 0 at the top (the platform's bitmap convention). It starts
// transparent black. An image can be made from its contents and its pixels read.
// Threads: one thread at a time.

#include <cstdint>
#include <vector>

#include "device/canvas/Canvas.h"

namespace farview::device {

class BitmapCanvas : public Canvas {
 public:
  // A bitmap of at least 1 x 1 pixel (smaller sizes are raised to 1).
  BitmapCanvas(int width, int height);
  ~BitmapCanvas() override;

  int pixelWidth() const { return m_width; }
  int pixelHeight() const { return m_height; }
  // The pixels: R, G, B, A premultiplied, width x 4 bytes a row, memory row 0 (the top) first.
  std::vector<uint8_t> pixels() const;
  // The same, straight alpha, as an RgbaImage (for PNG files and tests).
  RgbaImage toRgba() const;
  // A PremultipliedRgba image of the current contents (a copy).
  ImageRef makeImage() const;

 private:
  static cairo_t* makeContext(int width, int height);
  const int m_width;
  const int m_height;
};

}  // namespace farview::device
