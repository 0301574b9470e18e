#pragma once
// The AAC decoder configuration (the two-byte AudioSpecificConfig that the server's audio
// configuration message carries) and its sampling rate. Pure functions; any thread.

#include <optional>

namespace Tessera {

// The AudioSpecificConfig header followed by the first three bits of its GASpecificConfig.
struct DecoderInfo {
  unsigned audioObjectType;         // top 5 bits of byte 0 (1 main, 2 low complexity, ...)
  unsigned samplingFrequencyIndex;  // low 3 bits of byte 0, then the top bit of byte 1
  unsigned channelConfiguration;    // bits 6..3 of byte 1
  unsigned frameLengthFlag;         // bit 2 of byte 1: 1 means 960 samples per frame, 0 means 1024
  unsigned dependsOnCoreCoder;      // bit 1 of byte 1
  unsigned extensionFlag;           // bit 0 of byte 1
};

// Reads exactly two bytes; any other size is refused. Reads nothing beyond the two bytes.
std::optional<DecoderInfo> parseDecoderInfo(const unsigned char* decoderInfo, int decoderInfoSize);

// The sampling rate in hertz for indexes 0 to 12; 13 to 15 are refused (the two-byte form cannot
// carry the explicit rate that index 15 announces).
std::optional<float> getActualFrequency(const DecoderInfo& info);

}  // namespace Tessera
