/*
 * Parses a RIFF WAVE file read whole into memory. It walks the chunks after the 12-byte header and
 * returns the 16-bit samples of the first data chunk that follows a PCM format chunk.
 */
#include "tests/support/WavReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace farview::test {

namespace {

// Assembles `bytes` little-endian bytes from the highest one down, so 0x10 0x27 gives 0x2710
// (10000).
uint32_t le(const unsigned char* at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

}  // namespace

std::optional<WavData> readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavData wav;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned char* chunk = bytes.data() + at;
    const size_t size = le(chunk + 4, 4);
    if (at + 8 + size > bytes.size()) {
      return std::nullopt;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      if (le(chunk + 8, 2) != 1 || le(chunk + 22, 2) != 16) {
        return std::nullopt;
      }
      wav.channels = le(chunk + 10, 2);
      wav.sampleRate = le(chunk + 12, 4);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0 && haveFormat) {
      wav.samples.resize(size / 2);
      for (size_t i = 0; i < wav.samples.size(); ++i) {
        wav.samples[i] = static_cast<int16_t>(le(chunk + 8 + 2 * i, 2));
      }
      return wav;
    }
    // A chunk body of odd size carries one pad byte, so a 3-byte body advances by 8 + 3 + 1 = 12.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace farview::test
