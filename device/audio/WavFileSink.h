#pragma once
// Writes what the unit plays to a WAV file (16-bit PCM, little-endian): each open starts the file
// afresh and close completes its header. The file must be a regular file: a FIFO, a device or a
// folder at its path is refused at once (never waited on) with one line, and the open fails.
// Threads: see AudioSink.

#include <cstdio>
#include <string>

#include "device/audio/AudioSink.h"

namespace farview::device {

class WavFileSink : public AudioSink {
 public:
  explicit WavFileSink(std::string path);
  ~WavFileSink() override;

  bool open(const AudioStreamFormat& format) override;
  bool write(const int16_t* samples, unsigned frames) override;
  void close() override;
  bool pacesItself() const override { return false; }

 private:
  std::string m_path;
  std::FILE* m_file = nullptr;
  AudioStreamFormat m_format;
  uint64_t m_dataBytes = 0;
};

}  // namespace farview::device
