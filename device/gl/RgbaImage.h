#pragma once
// An RGBA picture in memory (4 bytes a pixel: R, G, B, A; rows without padding) and its PNG form.
// The rows are stored top to bottom unless the picture says bottom-up (what an OpenGL read-back gives,
// kept as it came instead of flipped); at() and row() count rows from the top either way. Pixels hold
// straight (not premultiplied) alpha unless a caller says otherwise.
// Threads: a plain value; any thread, one at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace farview::device {

enum class RowOrder { TopDown, BottomUp };

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
  RowOrder rowOrder = RowOrder::TopDown;  // how the rows are stored in `pixels`

  RgbaImage() = default;
  RgbaImage(int width, int height);  // transparent black, top-down

  // Row y of the picture and pixel (x, y), y counted from the top whatever the storage order.
  uint8_t* row(int y) { return pixels.data() + storedRow(y) * width * 4; }
  const uint8_t* row(int y) const { return pixels.data() + storedRow(y) * width * 4; }
  uint8_t* at(int x, int y) { return row(y) + static_cast<size_t>(x) * 4; }
  const uint8_t* at(int x, int y) const { return row(y) + static_cast<size_t>(x) * 4; }

  // Makes this a width x height picture in the given row order, reusing the pixel storage (no
  // allocation while the size stays). The pixels' contents are left as they were.
  void reshape(int width, int height, RowOrder order);
  // The same picture stored top to bottom.
  RgbaImage upright() const;

  // The same picture with each colour multiplied by its alpha (what a device's bitmap context holds).
  RgbaImage premultiplied() const;

 private:
  size_t storedRow(int y) const {
    return static_cast<size_t>(rowOrder == RowOrder::TopDown ? y : height - 1 - y);
  }
};

// Writes straight-alpha RGBA (either row order) as cairo's ARGB32 pixels (premultiplied A, R, G, B in a
// native 32-bit word), rows top to bottom, `stride` bytes apart: what a cairo image surface holds.
void writeArgb32(const RgbaImage& image, uint8_t* data, int stride);

// Reads a PNG file into straight-alpha RGBA. False, with a reason, when the file is missing or not a PNG.
bool loadPng(const std::string& path, RgbaImage* image, std::string* error);
// Writes straight-alpha RGBA (either row order) as a PNG file, upright. False, with a reason, on failure;
// anything but a regular file at the path (a FIFO, a device, a folder) is refused at once.
bool savePng(const RgbaImage& image, const std::string& path, std::string* error);

}  // namespace farview::device
