/*
 * Reads a picture file's bytes within kMaxPictureBytes, then learns its format, size and
 * orientation from the first bytes without decoding: a PNG's IHDR chunk, or a JPEG's markers
 * walked up to the first scan. readPictureInfo is the gate for both decoders: decodePicture and
 * decodeThumbnail call it first, so bytes over the byte or side limits are refused before any
 * decoder sees them. Decoding then picks the PNG or JPEG decoder by the detected format and
 * applies the orientation, and the thumbnail draws that upright image into a square canvas.
 */
#include "device/canvas/PictureFile.h"

#include <algorithm>
#include <cstring>

#include "device/canvas/BitmapCanvas.h"

namespace farview::device {

std::optional<std::vector<std::uint8_t>> readPictureFile(const std::string& path, LocalFileProblem* problem) {
  const std::optional<std::string> bytes = readLocalFile(path, {kMaxPictureBytes, true, {}}, problem);
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

namespace {

// Big-endian, as JPEG and PNG store their numbers: the bytes 0x01 0x02 give 258.
unsigned be16(const std::uint8_t* p) { return (unsigned{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The reason is written only when the caller passed somewhere to put it.
void fail(std::string* error, const std::string& reason) {
  if (error != nullptr) *error = reason;
}

// The JPEG's frame size and EXIF orientation from its markers, up to the first scan.
std::optional<PictureInfo> readJpeg(const std::vector<std::uint8_t>& bytes, std::string* error) {
  PictureInfo info;
  info.format = PictureInfo::Format::Jpeg;
  bool sized = false;
  // Starts past the FF D8 start-of-image marker, which readPictureInfo has already checked.
  std::size_t at = 2;
  // Four bytes are needed for the marker pair and a segment's two length bytes.
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) break;
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      // Stepping one byte lets a run such as FF FF C0 settle on the marker after the fill bytes.
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    // The size must appear before the scan, because the coded data after it is not read as
    // segments.
    if (marker == 0xDA || marker == 0xD9) break;  // the scan starts (or the picture ends)
    const std::size_t length = be16(&bytes[at + 2]);
    // A segment's length counts its own two length bytes, so a length below 2 is malformed. With
    // the marker at offset 2 and length 17, the data is bytes 6..20 and the next marker is at 21.
    if (length < 2 || at + 2 + length > bytes.size()) break;
    const std::uint8_t* segment = &bytes[at + 4];
    const std::size_t size = length - 2;
    // C4, C8 and CC lie in the start-of-frame range but are not frame headers.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // A frame header holds a precision byte, then the height, then the width. If there are
    // several, the last one before the scan wins.
    if (frame && size >= 5) {
      info.height = static_cast<int>(be16(segment + 1));
      info.width = static_cast<int>(be16(segment + 3));
      sized = true;
    } else if (marker == 0xE1 && size >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      info.orientation = exifOrientation(segment + 6, size - 6);
    }
    at += 2 + length;
  }
  if (!sized || info.width <= 0 || info.height <= 0) {
    fail(error, "a damaged JPEG (no picture size before its data)");
    return std::nullopt;
  }
  return info;
}

}  // namespace

Image::Orientation exifOrientation(const std::uint8_t* tiff, std::size_t size) {
  // Eight bytes hold the TIFF header: the byte order, the number 42 and the offset of the first
  // directory.
  if (size < 8) return Image::Orientation::Up;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return Image::Orientation::Up;
  const auto u16 = [&](std::size_t at) -> unsigned {
    return little ? (unsigned{tiff[at + 1]} << 8) | tiff[at] : (unsigned{tiff[at]} << 8) | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (std::uint32_t{u16(at + 2)} << 16) | u16(at) : (std::uint32_t{u16(at)} << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return Image::Orientation::Up;
  const std::uint32_t ifd = u32(4);
  // The directory's two-byte entry count must fit. size is at least 8 here, so size - 2 cannot
  // wrap.
  if (ifd > size - 2) return Image::Orientation::Up;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    // Each entry is 12 bytes after the count: tag, type, count, value. With the directory at 8,
    // entry 1 starts at 22.
    const std::size_t entry = ifd + 2 + std::size_t{12} * i;
    if (entry + 12 > size) break;
    if (u16(entry) != 0x0112) continue;
    // Any other type or count ends the search with Up. A single SHORT sits in the first two bytes
    // of the value field.
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) break;  // one SHORT
    // EXIF 1..8 in the platform's order of orientations.
    static const Image::Orientation kByValue[] = {
        Image::Orientation::Up,           Image::Orientation::UpMirrored,    Image::Orientation::Down,
        Image::Orientation::DownMirrored, Image::Orientation::LeftMirrored,  Image::Orientation::Right,
        Image::Orientation::RightMirrored, Image::Orientation::Left};
    const unsigned value = u16(entry + 8);
    // For example, the value 6 maps to kByValue[5], Right, the sideways-stored portrait case.
    return value >= 1 && value <= 8 ? kByValue[value - 1] : Image::Orientation::Up;
  }
  return Image::Orientation::Up;
}

std::optional<PictureInfo> readPictureInfo(const std::vector<std::uint8_t>& bytes, std::string* error) {
  // The byte cap holds even for bytes that did not come through readPictureFile.
  if (bytes.size() > kMaxPictureBytes) {
    fail(error, "larger than 50 MB");
    return std::nullopt;
  }
  std::optional<PictureInfo> info;
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the 8-byte signature, the first chunk's length and type, and the IHDR width
  // (16) and height (20).
  if (bytes.size() >= 24 && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0 &&
      std::memcmp(&bytes[12], "IHDR", 4) == 0) {
    // Each side is clamped to 2^30 before the cast, so a huge stored value cannot turn negative as
    // an int. 0xFFFFFFFF becomes 1073741824 and is refused by the side check below.
    info = PictureInfo{PictureInfo::Format::Png, static_cast<int>(std::min<std::uint32_t>(be32(&bytes[16]), 1u << 30)),
                       static_cast<int>(std::min<std::uint32_t>(be32(&bytes[20]), 1u << 30)),
                       Image::Orientation::Up};
  } else if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    info = readJpeg(bytes, error);
    if (!info) return std::nullopt;
  } else {
    fail(error, "not a JPEG or PNG picture");
    return std::nullopt;
  }
  // A PNG with a zero side is caught here; a JPEG's sides were already checked in readJpeg.
  if (info->width <= 0 || info->height <= 0) {
    fail(error, "a picture without pixels");
    return std::nullopt;
  }
  if (info->width > kMaxPictureSide || info->height > kMaxPictureSide) {
    fail(error, "larger than 16384 pixels a side");
    return std::nullopt;
  }
  return info;
}

namespace {

// The picture decoded (a JPEG scaled down while decoding when `shorterSideAtLeast` asks), with the
// orientation of `info`.
ImageRef decodeWith(const std::vector<std::uint8_t>& bytes, const PictureInfo& info, int shorterSideAtLeast,
                    std::string* error) {
  ImageRef image = info.format == PictureInfo::Format::Png ? Image::decodePng(bytes, error)
                                                           : Image::decodeJpeg(bytes, error, shorterSideAtLeast);
  if (!image) return nullptr;
  // Up skips withOrientation and returns the decoded image itself.
  return info.orientation == Image::Orientation::Up ? image : image->withOrientation(info.orientation);
}

}  // namespace

ImageRef decodePicture(const std::vector<std::uint8_t>& bytes, std::string* error) {
  const std::optional<PictureInfo> info = readPictureInfo(bytes, error);
  return info ? decodeWith(bytes, *info, 0, error) : nullptr;
}

ImageRef decodeThumbnail(const std::vector<std::uint8_t>& bytes, int side, std::string* error) {
  const std::optional<PictureInfo> info = readPictureInfo(bytes, error);
  // A non-positive side gives null without setting `error`.
  if (!info || side <= 0) return nullptr;
  const ImageRef image = decodeWith(bytes, *info, side, error);
  if (!image) return nullptr;
  // Upright in a square: the bitmap's y turned downwards, as a view draws.
  BitmapCanvas canvas(side, side);
  canvas.translate(0, side);
  canvas.scaleBy(1, -1);
  const Size upright = image->size();
  // The shorter side fills the square. For 4000x3000 at side 200: scale 1/15, so 266.7x200 drawn
  // at x = -33.3, and the overflow on both sides falls outside the canvas.
  const double scale = side / std::min(upright.width, upright.height);
  const double width = upright.width * scale;
  const double height = upright.height * scale;
  canvas.drawImageUpright(Rect((side - width) / 2, (side - height) / 2, width, height), image);
  return canvas.makeImage();
}

}  // namespace farview::device
