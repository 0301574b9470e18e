// JPEG decoding and encoding of images with libjpeg-turbo. A damaged file (one cut short too) is a
// failure with a reason, never a crash: the library's errors jump back here instead of ending the process.

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "device/canvas/Image.h"

namespace farview::device {

namespace {

constexpr long long kMaxPixels = 64LL * 1024 * 1024;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
  ErrorManager* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings are not printed, and most are harmless (extraneous bytes between markers, say). A file that
// ends before its picture does is not, whether its bytes run out or a marker (its end, say) comes inside
// the picture's data: the library would fill the rest with grey, so both are errors.
void onMessage(j_common_ptr info, int level) {
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) onError(info);
}

// Library errors, and a file cut short, jump back to the caller's setjmp; other warnings are dropped.
jpeg_error_mgr* installErrorManager(ErrorManager* errors) {
  jpeg_error_mgr* base = jpeg_std_error(&errors->base);
  errors->base.error_exit = onError;
  errors->base.emit_message = onMessage;
  errors->message[0] = '\0';
  return base;
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// Decodes into `pixels` (3 or 1 bytes a pixel). Kept free of C++ objects with destructors between the
// setjmp and a longjmp.
// With `shorterSideAtLeast` above 0 the library scales the picture down while decoding, by the largest of
// 1/2, 1/4 and 1/8 that keeps its shorter side at least that long (much less work for a thumbnail).
bool decode(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* pixels, int* width, int* height, int* channels,
            int shorterSideAtLeast, std::string* reason) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = installErrorManager(&errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    *reason = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  if (shorterSideAtLeast > 0) {
    const JDIMENSION shorter = info.image_width < info.image_height ? info.image_width : info.image_height;
    for (unsigned denominator = 8; denominator > 1; denominator /= 2) {
      if (shorter / denominator >= static_cast<JDIMENSION>(shorterSideAtLeast)) {
        info.scale_num = 1;
        info.scale_denom = denominator;
        break;
      }
    }
  }
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > 32767 || info.output_height > 32767 ||
      static_cast<long long>(info.output_width) * info.output_height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    *reason = "JPEG size out of range";
    return false;
  }
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  *channels = info.output_components;
  const size_t rowBytes = static_cast<size_t>(*width) * *channels;
  pixels->resize(rowBytes * *height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels->data() + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool encode(const uint8_t* pixels, int width, int height, int channels, int quality, unsigned char** out,
            unsigned long* outSize, std::string* reason) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = installErrorManager(&errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    *reason = errors.message;
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = channels;
  info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels) + rowBytes * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

ImageRef Image::decodeJpeg(const std::vector<uint8_t>& bytes, std::string* error, int shorterSideAtLeast) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    setError(error, "not a JPEG");
    return nullptr;
  }
  std::vector<uint8_t> pixels;
  int width = 0, height = 0, channels = 0;
  std::string reason;
  if (!decode(bytes, &pixels, &width, &height, &channels, shorterSideAtLeast, &reason)) {
    setError(error, "damaged JPEG: " + reason);
    return nullptr;
  }
  if (channels == 1) return fromGrey(width, height, pixels.data(), static_cast<size_t>(width));
  RgbaImage rgba(width, height);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    std::memcpy(&rgba.pixels[i * 4], &pixels[i * 3], 3);
    rgba.pixels[i * 4 + 3] = 255;
  }
  return fromRgba(rgba);
}

std::vector<uint8_t> Image::encodeJpeg(double quality, std::string* error) const {
  if (!(quality >= 0)) quality = 0;  // NaN too
  if (quality > 1) quality = 1;
  const int libraryQuality = static_cast<int>(std::lround(quality * 100));
  const RgbaImage rgba = toRgba();
  std::vector<uint8_t> samples;
  int channels = 3;
  if (m_layout == Layout::Grey) {
    channels = 1;
    samples.resize(static_cast<size_t>(m_width) * m_height);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = rgba.pixels[i * 4];
  } else {
    samples.resize(static_cast<size_t>(m_width) * m_height * 3);
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i) {
      std::memcpy(&samples[i * 3], &rgba.pixels[i * 4], 3);
    }
  }
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::string reason;
  std::vector<uint8_t> result;
  if (encode(samples.data(), m_width, m_height, channels, libraryQuality, &out, &outSize, &reason)) {
    result.assign(out, out + outSize);
  } else {
    setError(error, "JPEG encoding failed: " + reason);
  }
  std::free(out);
  return result;
}

}  // namespace farview::device
