#pragma once
// The device's platform object as the session runner uses it (the process-wide one): everything of
// PlatformiOS, a count of
// the audio packets the output unit pulled from the sessions' packet queues (the packets played), the
// way the last HTTPS request ended (so that a failure can say why, where the engine has only a code),
// and the engine's log lines as the runner's notes.
// Threads: see PlatformiOS. The count is atomic; m_mutex guards the stream sources, which are made on
// the receive thread that creates a stream and freed by the thread that destroys it. The HTTPS outcome
// is the main thread's alone.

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

  Tessera::PlatformHttpsRequest* createHttpsRequest(const std::string& url, const std::string& body,
                                                    Tessera::PlatformHttpsRequestListener* listener) override;
  void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));

  // Packets handed to the audio streams since the process started.
  uint64_t audioPacketsPlayed() const { return m_audioPackets.load(); }

  // How the last HTTPS request of the engine ended.
  struct HttpsOutcome {
    bool completed = false;  // false: none has ended yet
    bool failed = false;
    int failureType = 0;     // PlatformHttpsRequestListener's, when failed
    std::string error;       // the transport's words for a connection failure
    int status = 0;          // the HTTP status of a response
    std::string body;        // the body of a response with another status than 200 (at most 4 KiB)
  };
  const HttpsOutcome& lastHttpsOutcome() const { return m_lastHttps; }

 private:
  class CountingSource;
  class ObservedRequest;

  std::atomic<uint64_t> m_audioPackets{0};
  std::mutex m_mutex;
  std::map<unsigned, std::unique_ptr<CountingSource>> m_sources;  // guarded by m_mutex
  HttpsOutcome m_lastHttps;  // main thread
};

// The process-wide platform object (Tessera::PlatformiOS::instance(), which the client API uses),
// made on the first call over the process's main loop: its HTTPS requests and the sessions' TLS trust
// caFile (PEM, besides the system's CAs) when one is given, and its bundle, where the views read their
// shaders and loupe images, is resourceFolder (the device's identifier and version stay the
// application bundle's). The device has OpenGL ES 2 as `gles2` chooses it (auto: unless the OpenGL
// renderer is a software rasterizer; the choice is noted on standard error). Later calls must give the
// same CA file; their choice of drawing is not used. No other code may have made the process-wide object
// before the first call.
RunnerPlatform& runnerPlatform(const std::string& caFile, device::Gles2Mode gles2,
                               const std::string& resourceFolder = FARVIEW_RESOURCE_DIR);

}  // namespace farview::runner
