/*
 * Checks AvcConfiguration, which builds an H.264 decoder configuration record from length-prefixed
 * parameter sets. The first SPS is taken, the first PPS after it completes the record, and later
 * ones are ignored until restart begins a new record. The record's layout is compared byte by byte
 * with the avcC box that FFmpeg writes into an MP4, and lengths that cannot fit the record are
 * refused.
 */
#include <gtest/gtest.h>

#include "engine/video/AvcConfiguration.h"
#include "tests/support/Media.h"

namespace {

using farview::test::Bytes;
using farview::test::withLengthPrefix;
using Outcome = AvcConfiguration::Outcome;

Outcome add(AvcConfiguration& c, const Bytes& nal) {
  const Bytes payload = withLengthPrefix(nal);
  // The low five bits of the first byte are the NAL unit type; 7 is an SPS, and anything else goes
  // to addPps.
  return (nal[0] & 0x1F) == 7 ? c.addSps(payload.data(), payload.size()) : c.addPps(payload.data(), payload.size());
}

TEST(AvcConfiguration, RecordEqualsTheAvcCBoxOfAnMp4) {
  struct Case {
    const char* name;
    const char* profile;
  };
  for (const Case& c : {Case{"avcc-baseline", "baseline"}, Case{"avcc-high", "high"}}) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    auto stream = farview::test::mediaFile(name + ".h264", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 2 "
                                                           "-c:v libx264 -threads 1 -bf 0 -pix_fmt yuv420p -profile:v " +
                                                               std::string(c.profile));
    auto mp4 = farview::test::mediaFile(name + ".mp4", "-i '" + stream.string() + "' -c copy");
    const std::vector<Bytes> nals = farview::test::annexBNalUnits(farview::test::readFile(stream));
    const Bytes avcC = farview::test::mp4Box(farview::test::readFile(mp4), "avcC");

    AvcConfiguration configuration;
    ASSERT_EQ(add(configuration, nals[0]), Outcome::SpsTaken);
    ASSERT_EQ(add(configuration, nals[1]), Outcome::Completed);
    const Bytes& record = configuration.record();
    // Eleven bytes of header, counts and two-byte lengths surround the two parameter sets.
    ASSERT_EQ(record.size(), 11 + nals[0].size() + nals[1].size());
    // For the high profiles FFmpeg appends the chroma format and bit depths; the record stops before.
    ASSERT_GE(avcC.size(), record.size());
    EXPECT_EQ(Bytes(avcC.begin(), avcC.begin() + record.size()), record);
    EXPECT_EQ(avcC.size(), record.size() + (std::string(c.profile) == "high" ? 4 : 0));
  }
}

TEST(AvcConfiguration, RecordLayoutAndParameterSetRules) {
  Bytes sps(20);
  for (size_t i = 0; i < sps.size(); ++i) sps[i] = static_cast<uint8_t>(0x67 + i);
  const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};

  AvcConfiguration c;
  EXPECT_EQ(add(c, pps), Outcome::Ignored);  // a PPS before any SPS is not kept
  EXPECT_FALSE(c.restart());                 // nothing seen: no change
  EXPECT_EQ(add(c, sps), Outcome::SpsTaken);
  EXPECT_FALSE(c.restart());                 // only the SPS seen: no change
  EXPECT_EQ(add(c, {0x67, 9, 9, 9}), Outcome::Ignored);
  EXPECT_EQ(add(c, pps), Outcome::Completed);
  EXPECT_EQ(add(c, {0x68, 1}), Outcome::Ignored);

  // The record is version 1, then the SPS's bytes 1 to 3 (0x68, 0x69, 0x6A) as profile,
  // compatibility and level, 0xFF for four-byte lengths, 0xE1 for one SPS, and its length 0x0014.
  // After it comes one PPS of length 4, so 8 + 20 + 3 + 4 = 35.
  Bytes expected = {0x01, 0x68, 0x69, 0x6A, 0xFF, 0xE1, 0x00, 0x14};
  expected.insert(expected.end(), sps.begin(), sps.end());
  expected.insert(expected.end(), {0x01, 0x00, 0x04});
  expected.insert(expected.end(), pps.begin(), pps.end());
  EXPECT_EQ(c.record(), expected);
  EXPECT_EQ(c.record().size(), 35u);

  // After a complete record, the next SPS and PPS build a new one.
  EXPECT_TRUE(c.restart());
  EXPECT_FALSE(c.complete());
  EXPECT_EQ(add(c, {0x67, 0x4D, 0x00, 0x1F}), Outcome::SpsTaken);
  EXPECT_EQ(add(c, {0x68, 0xEE}), Outcome::Completed);
  EXPECT_EQ(c.record(), (Bytes{1, 0x4D, 0x00, 0x1F, 0xFF, 0xE1, 0, 4, 0x67, 0x4D, 0x00, 0x1F, 1, 0, 2, 0x68, 0xEE}));
}

TEST(AvcConfiguration, UnusableLengthsAreRefused) {
  AvcConfiguration c;
  // An SPS needs at least four bytes for the record to copy profile, compatibility and level from
  // it.
  EXPECT_EQ(add(c, {0x67, 0x42, 0xC0}), Outcome::Refused);  // no level byte
  Bytes longest(65535, 0x11);
  longest[0] = 0x67;
  Bytes tooLong = longest;
  tooLong.push_back(0x11);
  // The two-byte length field caps a parameter set at 65535 bytes, and a refused SPS leaves
  // nothing seen.
  EXPECT_EQ(add(c, tooLong), Outcome::Refused);
  EXPECT_FALSE(c.spsSeen());
  EXPECT_EQ(add(c, longest), Outcome::SpsTaken);
  const Bytes empty = withLengthPrefix({});
  EXPECT_EQ(c.addPps(empty.data(), empty.size()), Outcome::Refused);
  Bytes longPps(65536, 0x22);
  longPps[0] = 0x68;
  EXPECT_EQ(add(c, longPps), Outcome::Refused);
  longPps.pop_back();
  EXPECT_EQ(add(c, longPps), Outcome::Completed);
  EXPECT_EQ(c.record().size(), 11u + 65535 + 65535);
}

}  // namespace
