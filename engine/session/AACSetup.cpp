/*
 * Unpacks the two-byte AudioSpecificConfig into bit fields, and maps the frequency index to hertz
 * through a thirteen-entry table.
 */
#include "engine/session/AACSetup.h"

namespace Tessera {

std::optional<DecoderInfo> parseDecoderInfo(const unsigned char* decoderInfo, int decoderInfoSize) {
  if (decoderInfo == nullptr || decoderInfoSize != 2) {
    return std::nullopt;
  }
  const unsigned byte0 = decoderInfo[0];
  const unsigned byte1 = decoderInfo[1];
  DecoderInfo info;
  info.audioObjectType = byte0 >> 3;
  // For example, bytes 0x12 0x10 give object type 2, index (2<<1)|0 = 4, which is 44100 Hz, and
  // channel configuration 2.
  info.samplingFrequencyIndex = ((byte0 & 0x07) << 1) | (byte1 >> 7);
  info.channelConfiguration = (byte1 >> 3) & 0x0F;
  info.frameLengthFlag = (byte1 >> 2) & 0x01;
  info.dependsOnCoreCoder = (byte1 >> 1) & 0x01;
  info.extensionFlag = byte1 & 0x01;
  return info;
}

std::optional<float> getActualFrequency(const DecoderInfo& info) {
  static constexpr float RATES[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};
  // An index of 13 or more is refused before the table is read, so no read goes past its end.
  if (info.samplingFrequencyIndex >= sizeof RATES / sizeof RATES[0]) {
    return std::nullopt;
  }
  return RATES[info.samplingFrequencyIndex];
}

}  // namespace Tessera
