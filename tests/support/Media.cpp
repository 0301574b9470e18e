/*
 * Makes real media with the ffmpeg command, caching each file next to the running test program,
 * and takes it apart as the wire carries it: Annex B streams into NAL units, Ogg pages into
 * packets, an MP4 file into the body of one box.
 */
#include "tests/support/Media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/TextChecks.h"

namespace farview::test {
namespace fs = std::filesystem;

// /proc/self/exe resolves to the running program's path, so the folder follows the binary wherever
// it runs from.
std::string mediaFolder() { return (fs::read_symlink("/proc/self/exe").parent_path() / "media").string(); }

fs::path mediaFile(const std::string& name, const std::string& ffmpegArguments) {
  const fs::path folder = mediaFolder();
  const fs::path file = folder / name;
  if (fs::exists(file)) return file;
  fs::create_directories(folder);
  // The process id in the temporary name keeps parallel test processes from writing the same file,
  // and the rename within the same folder puts the whole file in place at once.
  const fs::path temporary = folder / (".tmp-" + std::to_string(getpid()) + "-" + name);
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArguments + " '" +
                              temporary.string() + "'";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  if (status == 0) fs::rename(temporary, file);
  return file;
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) { return fileBytes(path).value_or(""); }

RawVideo readRawVideo(const fs::path& path, int width, int height) {
  RawVideo video{width, height, {}};
  const Bytes all = readFile(path);
  // Luma is width × height and each chroma plane is half of it rounded up both ways: a 5 × 3 frame
  // is 15 + 2 × (3 × 2) = 27 bytes; bytes after the last whole frame are dropped.
  const size_t frameSize = static_cast<size_t>(width) * height + 2 * (static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2));
  for (size_t at = 0; at + frameSize <= all.size(); at += frameSize) {
    video.frames.emplace_back(all.begin() + at, all.begin() + at + frameSize);
  }
  return video;
}

std::vector<Bytes> annexBNalUnits(const Bytes& stream) {
  // Start codes are 00 00 01 (or 00 00 00 01, whose leading zero ends the unit before).
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    // A unit ends where the next start code begins: in 00 00 01 AA 00 00 00 01 BB the starts are 3
    // and 8, and the first unit's trailing zero is dropped, giving AA and BB.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;  // trailing zeros belong to the next start code
    units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
  }
  return units;
}

Bytes withLengthPrefix(const Bytes& nal) {
  const size_t n = nal.size();
  Bytes out{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

std::vector<Bytes> oggPackets(const Bytes& file) {
  std::vector<Bytes> packets;
  Bytes partial;
  uint32_t serial = 0;
  bool haveSerial = false;
  size_t at = 0;
  while (at + 27 <= file.size() && std::equal(file.begin() + at, file.begin() + at + 4, "OggS")) {
    // The stream serial is little-endian at bytes 14 to 17, the segment count at byte 26, and the
    // lacing table follows the 27-byte header.
    const uint32_t pageSerial = file[at + 14] | file[at + 15] << 8 | file[at + 16] << 16 | uint32_t{file[at + 17]} << 24;
    const size_t segments = file[at + 26];
    size_t body = at + 27 + segments;
    if (!haveSerial) {
      serial = pageSerial;
      haveSerial = true;
    }
    for (size_t s = 0; s < segments && body <= file.size(); ++s) {
      const size_t lace = file[at + 27 + s];
      if (body + lace > file.size()) break;
      if (pageSerial == serial) {
        partial.insert(partial.end(), file.begin() + body, file.begin() + body + lace);
        // A lace of 255 means the packet goes on in the next segment, possibly on a later page, so
        // laces 255 and 10 make one 265-byte packet.
        if (lace < 255) packets.push_back(std::move(partial)), partial.clear();
      }
      body += lace;
    }
    at = body;
  }
  return packets;
}

namespace {

uint32_t bigEndian32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

bool findBox(const Bytes& file, size_t begin, size_t end, const std::string& type, Bytes& out) {
  static const std::string kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};
  size_t at = begin;
  while (at + 8 <= end) {
    // A box's size includes its 8-byte header of size and type; a size below 8 or past the
    // parent's end ends the whole search.
    size_t size = bigEndian32(file, at);
    const std::string boxType(file.begin() + at + 4, file.begin() + at + 8);
    if (size < 8 || at + size > end) return false;
    if (boxType == type) {
      out.assign(file.begin() + at + 8, file.begin() + at + size);
      return true;
    }
    if (boxType == "stsd") {  // full box header, entry count, then sample entries
      // stsd has 4 bytes of version and flags and a 4-byte entry count after its header, so its
      // entries begin 16 bytes in.
      if (findBox(file, at + 16, at + size, type, out)) return true;
    } else if (boxType == "avc1") {  // visual sample entry of 78 bytes, then its boxes
      if (findBox(file, at + 8 + 78, at + size, type, out)) return true;
    } else if (std::find(std::begin(kContainers), std::end(kContainers), boxType) != std::end(kContainers)) {
      if (findBox(file, at + 8, at + size, type, out)) return true;
    }
    at += size;
  }
  return false;
}

}  // namespace

Bytes mp4Box(const Bytes& file, const std::string& type) {
  Bytes out;
  EXPECT_TRUE(findBox(file, 0, file.size(), type, out)) << "no " << type << " box";
  return out;
}

}  // namespace farview::test
