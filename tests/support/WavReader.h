#pragma once
// Reads a 16-bit PCM WAV file, as the audio tests' WAV sink writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace farview::test {

struct WavData {
  unsigned sampleRate = 0;
  unsigned channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

// Nothing when the file is missing or not 16-bit PCM WAV.
std::optional<WavData> readWav(const std::string& path);

}  // namespace farview::test
