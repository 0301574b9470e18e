#pragma once
// The device's platform object as the session runner uses it: everything of PlatformiOS, and a count
// of the audio packets the output unit pulled from the sessions' packet queues (the packets played).
// Threads: see PlatformiOS. The count is atomic; m_mutex guards the stream sources, which are made on
// the receive thread that creates a stream and freed by the thread that destroys it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "binding/PlatformiOS.h"

namespace farview::runner {

class RunnerPlatform : public Tessera::PlatformiOS {
 public:
  explicit RunnerPlatform(Settings settings);
  ~RunnerPlatform() override;

  unsigned audioCreateStream(const void* header, int headerLength,
                             Tessera::PlatformAudioStreamDataSource* source) override;
  void audioDestroyStream(unsigned stream) override;

  // Packets handed to the audio streams since the process started.
  uint64_t audioPacketsPlayed() const { return m_audioPackets.load(); }

 private:
  class CountingSource;

  std::atomic<uint64_t> m_audioPackets{0};
  std::mutex m_mutex;
  std::map<unsigned, std::unique_ptr<CountingSource>> m_sources;  // guarded by m_mutex
};

// The process's platform object for sessions, made on the first call over the process's main loop,
// its HTTPS requests trusting caFile (PEM, besides the system's CAs) when one is given. Later calls
// must give the same file.
RunnerPlatform& runnerPlatform(const std::string& caFile);

}  // namespace farview::runner
