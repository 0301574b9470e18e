#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/session/AACSetup.h"
#include "tests/support/ScratchDir.h"

namespace {

// What ffprobe says of one stream: its "key=value" lines, and its codec configuration (extradata)
// from the hex dump that follows "extradata=".
struct ProbedStream {
  std::map<std::string, std::string> fields;
  std::vector<uint8_t> extradata;
};

// The streams of a file, as `ffprobe -show_streams -show_data` reports them (written to `report`).
std::vector<ProbedStream> probeStreams(const std::string& file, const std::string& report) {
  const std::string command = "ffprobe -v error -show_streams -show_data '" + file + "' > '" + report + "'";
  std::vector<ProbedStream> streams;
  if (std::system(command.c_str()) != 0) return streams;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "[STREAM]") {
      streams.emplace_back();
    } else if (streams.empty()) {
      continue;
    } else if (line.size() > 10 && line.find(':') == 8 && line.rfind("0000", 0) == 0) {
      // "00000000: 1588 56e5 00      ..V..": groups of hex digits up to the double space.
      std::istringstream groups(line.substr(10, line.find("  ", 10) - 10));
      std::string group;
      while (groups >> group) {
        for (size_t i = 0; i + 1 < group.size(); i += 2) {
          streams.back().extradata.push_back(static_cast<uint8_t>(std::stoi(group.substr(i, 2), nullptr, 16)));
        }
      }
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      streams.back().fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return streams;
}

// The AAC configuration that ffmpeg's own encoder writes: its first two bytes (the parser takes
// exactly two; the encoder adds a three-byte extension) give the rate and the channels ffprobe
// reports.
TEST(AACSetup, FirstTwoBytesOfTheEncodersConfigurationGiveItsRateAndChannels) {
  farview::test::ScratchDir scratch;
  const int rates[] = {8000, 24000, 44100, 48000};
  // One file, one stream per rate; the second and the fourth in stereo.
  std::string encode = "ffmpeg -v error -y";
  for (int rate : rates) encode += " -f lavfi -i sine=sample_rate=" + std::to_string(rate) + ":duration=0.1";
  encode += " -map 0 -map 1 -map 2 -map 3 -c:a aac -ac:a:1 2 -ac:a:3 2 '" + scratch.file("sines.mka") + "'";
  ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
  const std::vector<ProbedStream> streams = probeStreams(scratch.file("sines.mka"), scratch.file("probe.txt"));
  ASSERT_EQ(streams.size(), 4u);

  for (const ProbedStream& stream : streams) {
    SCOPED_TRACE(stream.fields.at("sample_rate"));
    ASSERT_EQ(stream.fields.at("codec_name"), "aac");
    ASSERT_EQ(stream.extradata.size(), std::stoul(stream.fields.at("extradata_size")));
    ASSERT_GE(stream.extradata.size(), 2u);

    const std::optional<Tessera::DecoderInfo> info = Tessera::parseDecoderInfo(stream.extradata.data(), 2);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->audioObjectType, 2u);  // low complexity
    EXPECT_EQ(info->channelConfiguration, std::stoul(stream.fields.at("channels")));
    EXPECT_EQ(info->frameLengthFlag, 0u);
    const std::optional<float> rate = Tessera::getActualFrequency(*info);
    ASSERT_TRUE(rate);
    EXPECT_EQ(*rate, std::stof(stream.fields.at("sample_rate")));
    // The whole configuration as the encoder wrote it is refused: the parser takes two bytes only.
    EXPECT_FALSE(Tessera::parseDecoderInfo(stream.extradata.data(), static_cast<int>(stream.extradata.size())));
  }
  std::vector<std::string> probedRates;
  for (const ProbedStream& stream : streams) probedRates.push_back(stream.fields.at("sample_rate"));
  EXPECT_EQ(probedRates, (std::vector<std::string>{"8000", "24000", "44100", "48000"}));
}

}  // namespace
