#pragma once
// The device's platform object as the session runner uses it (the process-wide one): everything of
// PlatformiOS, a count of the audio packets the output unit pulled from the sessions' packet queues
// (the packets played), and the engine's log lines as the runner's notes.
// Threads: see PlatformiOS. The count is atomic; m_mutex guards the stream sources, which are made on
// the receive thread that creates a stream and freed by the thread that destroys it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "binding/PlatformiOS.h"
#include "device/gl/Gles2Choice.h"

namespace farview::runner {

class RunnerPlatform : public Tessera::PlatformiOS {
 public:
  explicit RunnerPlatform(Settings settings);
  ~RunnerPlatform() override;

  unsigned audioCreateStream(const void* header, int headerLength,
                             Tessera::PlatformAudioStreamDataSource* source) override;
  void audioDestroyStream(unsigned stream) override;

  void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  // Packets handed to the audio streams since the process started.
  uint64_t audioPacketsPlayed() const { return m_audioPackets.load(); }

 private:
  class CountingSource;

  std::atomic<uint64_t> m_audioPackets{0};
  std::mutex m_mutex;
  std::map<unsigned, std::unique_ptr<CountingSource>> m_sources;  // guarded by m_mutex
};

// The process-wide platform object (Tessera::PlatformiOS::instance(), which the client API uses),
// made on the first call over the process's main loop: its HTTPS requests and the sessions' TLS trust
// caFile (PEM, besides the system's CAs) when one is given, and its bundle, where the views read their
// shaders and loupe images, is resourceFolder (empty: the main bundle; the device's identifier and
// version stay the main bundle's). The device has OpenGL ES 2 as `gles2` chooses it (auto: unless the OpenGL
// renderer is a software rasterizer; the choice is noted on standard error). Later calls must give the
// same CA file; their choice of drawing is not used. Each whole HTTPS exchange is bounded by
// exchangeLimit seconds (the first call's). No other code may have made the process-wide object before
// the first call.
RunnerPlatform& runnerPlatform(const std::string& caFile, device::Gles2Mode gles2,
                               const std::string& resourceFolder = {},
                               double exchangeLimit = device::HttpsClient::kDefaultExchangeLimitSeconds);

}  // namespace farview::runner
