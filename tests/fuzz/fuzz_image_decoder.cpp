// Any bytes as a PNG or a JPEG file (the bundle's images, a picked photo, a photo library's file made into
// a thumbnail): no crash, and a decoded image keeps its promises (a bounded size, pixels of that size,
// drawable).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/canvas/BitmapCanvas.h"
#include "device/canvas/Image.h"
#include "device/canvas/PictureFile.h"

namespace {

void check(const farview::device::ImageRef& image) {
  if (image == nullptr) return;
  if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0 || image->pixelWidth() > 32767 ||
      image->pixelHeight() > 32767) {
    std::abort();
  }
  farview::device::BitmapCanvas canvas(8, 8);
  canvas.drawImage(farview::device::Rect(0, 0, 8, 8), image);
  canvas.drawImage(farview::device::Rect(0, 0, 8, 8), image->subImage(farview::device::Rect(1, 1, 3, 3)));
  if (image->pixelWidth() * static_cast<long long>(image->pixelHeight()) <= 4096) {
    const farview::device::RgbaImage pixels = image->toRgba();
    if (pixels.pixels.size() != static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() * 4) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  check(farview::device::Image::decodePng(bytes, &error));
  check(farview::device::Image::decodeJpeg(bytes, &error));
  // The photo picker's path: the file's own header read first (size, EXIF orientation), then a thumbnail
  // decoded at a reduced scale and drawn upright.
  const farview::device::ImageRef thumbnail = farview::device::decodeThumbnail(bytes, 16, &error);
  if (thumbnail != nullptr && (thumbnail->pixelWidth() != 16 || thumbnail->pixelHeight() != 16)) std::abort();
  if (bytes.size() > 6) farview::device::exifOrientation(bytes.data() + 6, bytes.size() - 6);
  return 0;
}
