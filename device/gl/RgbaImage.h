#pragma once
// An RGBA picture in memory (4 bytes a pixel: R, G, B, A; rows top to bottom, no padding) and its PNG
// form. Pixels hold straight (not premultiplied) alpha unless a caller says otherwise.
// Threads: a plain value; any thread, one at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace farview::device {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  RgbaImage() = default;
  RgbaImage(int width, int height);  // transparent black

  uint8_t* at(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }

  // The same picture with each colour multiplied by its alpha (what a device's bitmap context holds).
  RgbaImage premultiplied() const;
};

// Reads a PNG file into straight-alpha RGBA. False, with a reason, when the file is missing or not a PNG.
bool loadPng(const std::string& path, RgbaImage* image, std::string* error);
// Writes straight-alpha RGBA as a PNG file. False, with a reason, on failure.
bool savePng(const RgbaImage& image, const std::string& path, std::string* error);

}  // namespace farview::device
