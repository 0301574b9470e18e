#pragma once
// Real codec output for tests and benchmarks: media made by the ffmpeg command, cached next to the
// running program (in media/), and the parsers that split it into what travels on the wire.
// Threads: any; files are made under a temporary name and renamed, so parallel tests may share them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace farview::test {

using Bytes = std::vector<uint8_t>;

// The folder of that cache, next to the running program (the reference service's --media).
std::string mediaFolder();
// The cached file `name`, made on first use by `ffmpeg -y <arguments> <file>` (the output format
// follows name's extension unless the arguments give -f). Fails the current test when ffmpeg fails.
std::filesystem::path mediaFile(const std::string& name, const std::string& ffmpegArguments);
Bytes readFile(const std::filesystem::path& path);
// The whole file as text; empty when it cannot be read (a file that another program may not have
// written yet).
std::string readText(const std::filesystem::path& path);

// Planar YUV 4:2:0 pictures, tightly packed, as `ffmpeg -f rawvideo -pix_fmt yuv420p` writes them.
struct RawVideo {
  int width = 0;
  int height = 0;
  std::vector<Bytes> frames;
};
RawVideo readRawVideo(const std::filesystem::path& path, int width, int height);

// The NAL units of an H.264 Annex B stream, start codes removed.
std::vector<Bytes> annexBNalUnits(const Bytes& stream);
// A NAL unit as a picture payload: its length as 4 bytes big-endian, then the unit.
Bytes withLengthPrefix(const Bytes& nal);
// The packets of the first logical stream of an Ogg file, in order.
std::vector<Bytes> oggPackets(const Bytes& file);
// The body of the first box of the given four-character type, searched through an MP4's box tree.
Bytes mp4Box(const Bytes& file, const std::string& type);

}  // namespace farview::test
