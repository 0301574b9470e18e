/*
 * Checks the decoder-information parser on two-byte AAC audio configurations. parseDecoderInfo
 * splits the 16 bits into an object type, a sampling frequency index, a channel configuration and
 * three one-bit flags, and getActualFrequency maps the index to a rate in hertz, with no rate for
 * indexes 13 to 15.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/session/AACSetup.h"

namespace {

using Tessera::DecoderInfo;

TEST(AACSetup, ParsesTheFieldsOfTwoBytes) {
  struct Case {
    unsigned char bytes[2];
    DecoderInfo expected;
    float rate;
  };
  const Case cases[] = {
      {{0x12, 0x10}, {2, 4, 2, 0, 0, 0}, 44100},
      {{0x11, 0x90}, {2, 3, 2, 0, 0, 0}, 48000},
      {{0x13, 0x0C}, {2, 6, 1, 1, 0, 0}, 24000},
      {{0x16, 0x3B}, {2, 12, 7, 0, 1, 1}, 7350},
      {{0x08, 0x08}, {1, 0, 1, 0, 0, 0}, 96000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]));
    // For 0x12 0x10 the bits 00010 0100 0010 0 0 0 give object type 2, index 4, configuration 2
    // and three clear flags, and index 4 maps to 44100.
    std::optional<DecoderInfo> info = Tessera::parseDecoderInfo(c.bytes, 2);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->audioObjectType, c.expected.audioObjectType);
    EXPECT_EQ(info->samplingFrequencyIndex, c.expected.samplingFrequencyIndex);
    EXPECT_EQ(info->channelConfiguration, c.expected.channelConfiguration);
    EXPECT_EQ(info->frameLengthFlag, c.expected.frameLengthFlag);
    EXPECT_EQ(info->dependsOnCoreCoder, c.expected.dependsOnCoreCoder);
    EXPECT_EQ(info->extensionFlag, c.expected.extensionFlag);
    EXPECT_EQ(Tessera::getActualFrequency(*info), c.rate);
  }
}

TEST(AACSetup, RefusesOtherSizesAndFrequencyIndexesAboveTwelve) {
  const unsigned char bytes[3] = {0x12, 0x10, 0x00};
  EXPECT_FALSE(Tessera::parseDecoderInfo(bytes, 0));
  EXPECT_FALSE(Tessera::parseDecoderInfo(bytes, 1));
  EXPECT_FALSE(Tessera::parseDecoderInfo(bytes, 3));
  // A negative size is refused like any other size but two, and so is a null buffer.
  EXPECT_FALSE(Tessera::parseDecoderInfo(bytes, -2));
  EXPECT_FALSE(Tessera::parseDecoderInfo(nullptr, 2));

  // Every two-byte value parses; exactly the indexes 13..15 have no rate.
  for (unsigned value = 0; value <= 0xFFFF; ++value) {
    // The loop value is split high byte first, so the parser reads the same 16 bits as the loop
    // counter.
    const unsigned char config[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    std::optional<DecoderInfo> info = Tessera::parseDecoderInfo(config, 2);
    ASSERT_TRUE(info);
    EXPECT_EQ(Tessera::getActualFrequency(*info).has_value(), info->samplingFrequencyIndex <= 12);
  }
}

}  // namespace
