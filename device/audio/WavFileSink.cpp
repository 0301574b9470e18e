/*
 * Writes a 44-byte RIFF/WAVE header with zero sizes on open and appends little-endian samples on
 * each write, counting the bytes written. On close it seeks back and rewrites the header with the
 * final size.
 */
#include "device/audio/WavFileSink.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <vector>

#include "device/OutputFile.h"
#include "device/ProgramLine.h"

namespace farview::device {

namespace {

constexpr unsigned HEADER_BYTES = 44;
// The RIFF size field holds 36 plus the data bytes in 32 bits, so the data is capped here to keep
// both size fields within 32 bits.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFu - HEADER_BYTES;

// Little-endian whatever the host's byte order.
void put16(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, uint32_t value) {
  put16(at, value);
  put16(at + 2, value >> 16);
}

void makeHeader(unsigned char* header, const AudioStreamFormat& format, uint32_t dataBytes) {
  const uint32_t rate = static_cast<uint32_t>(std::lround(format.sampleRate));
  // Only the four characters of each tag are copied, not the terminating NUL.
  std::copy_n("RIFF", 4, header);
  put32(header + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, header + 8);
  put32(header + 16, 16);
  put16(header + 20, 1);  // PCM
  put16(header + 22, format.channels);
  put32(header + 24, rate);
  // Example: 44100 Hz stereo gives a byte rate of 176400 and a block align of 4.
  put32(header + 28, rate * format.bytesPerFrame());
  put16(header + 32, format.bytesPerFrame());
  put16(header + 34, 16);
  std::copy_n("data", 4, header + 36);
  put32(header + 40, dataBytes);
}

}  // namespace

WavFileSink::WavFileSink(std::string path) : m_path(std::move(path)) {}

WavFileSink::~WavFileSink() { close(); }

bool WavFileSink::open(const AudioStreamFormat& format) {
  // Closing first finishes any file already open, so each open starts a new file.
  close();
  OutputFileFailure failure;
  const int fd = openOutputFile(m_path.c_str(), {}, &failure);
  m_file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (m_file == nullptr) {
    if (fd >= 0) {
      // errno is read before ::close, so it still describes the fdopen failure.
      failure = {OutputFileFailure::Kind::System, errno};
      ::close(fd);
    }
    writeProgramLine("sound file: " + m_path + " " + outputFileReason(failure));
    return false;
  }
  m_format = format;
  m_dataBytes = 0;
  unsigned char header[HEADER_BYTES];
  // A zero-size placeholder that close rewrites.
  makeHeader(header, m_format, 0);
  if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header) {
    close();
    return false;
  }
  return true;
}

bool WavFileSink::write(const int16_t* samples, unsigned frames) {
  if (m_file == nullptr) {
    return false;
  }
  const size_t count = static_cast<size_t>(frames) * m_format.channels;
  // The limit is checked before writing, so a refused write adds nothing to the file.
  if (m_dataBytes + count * 2 > MAX_DATA_BYTES) {
    return false;  // a WAV file cannot grow beyond 4 GiB
  }
  size_t written;
  if constexpr (std::endian::native == std::endian::little) {
    written = std::fwrite(samples, 2, count, m_file);
  } else {
    std::vector<int16_t> swapped(samples, samples + count);
    for (int16_t& sample : swapped) {
      sample = static_cast<int16_t>((static_cast<uint16_t>(sample) >> 8) | (static_cast<uint16_t>(sample) << 8));
    }
    written = std::fwrite(swapped.data(), 2, count, m_file);
  }
  // Counts what was actually written, so after a short write the header still matches the file.
  m_dataBytes += written * 2;
  return written == count;
}

void WavFileSink::close() {
  if (m_file == nullptr) {
    return;
  }
  unsigned char header[HEADER_BYTES];
  makeHeader(header, m_format, static_cast<uint32_t>(m_dataBytes));
  // If the seek fails, the header keeps its zero sizes.
  if (std::fseek(m_file, 0, SEEK_SET) == 0) {
    std::fwrite(header, 1, sizeof header, m_file);
  }
  std::fclose(m_file);
  m_file = nullptr;
}

}  // namespace farview::device
