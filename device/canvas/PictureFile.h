#pragma once
// The picture files a person keeps (a photo library's JPEG and PNG files), which are outside input: what
// their first bytes say without decoding them (the format, the pixel size and a JPEG's EXIF
// orientation), the picture decoded with its orientation kept, and a small square thumbnail drawn
// upright. A file that is no such picture, is damaged, or is larger than kMaxPictureBytes or
// kMaxPictureSide pixels a side is a failure with a reason (fit for one log line), never a crash.
// Threads: any thread; the functions keep no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/LocalFile.h"
#include "device/canvas/Image.h"

namespace farview::device {

inline constexpr std::size_t kMaxPictureBytes = 50u * 1024 * 1024;
inline constexpr int kMaxPictureSide = 16384;

struct PictureInfo {
  enum class Format { Jpeg, Png };
  Format format = Format::Jpeg;
  int width = 0;   // as stored
  int height = 0;
  Image::Orientation orientation = Image::Orientation::Up;  // how the stored pixels show upright
};

// The bytes of a picture file, read as outside input (LocalFile.h) within kMaxPictureBytes; none with
// `problem` set.
std::optional<std::vector<std::uint8_t>> readPictureFile(const std::string& path, LocalFileProblem* problem);
// The format, size and orientation of a picture file's bytes; none with a reason when they are not a
// JPEG or PNG picture of an acceptable size.
std::optional<PictureInfo> readPictureInfo(const std::vector<std::uint8_t>& bytes, std::string* error);
// The orientation an EXIF block (the TIFF data after "Exif\0\0") gives, Up when it gives none or a
// value outside 1..8.
Image::Orientation exifOrientation(const std::uint8_t* tiff, std::size_t size);
// The picture, its orientation kept (a camera's portrait photo is stored sideways, orientation Right).
ImageRef decodePicture(const std::vector<std::uint8_t>& bytes, std::string* error);
// A `side` x `side` pixel thumbnail, upright, the picture scaled to fill it and cut to its middle.
ImageRef decodeThumbnail(const std::vector<std::uint8_t>& bytes, int side, std::string* error);

}  // namespace farview::device
