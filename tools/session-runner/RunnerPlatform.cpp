/*
 * Builds the runner's platform, the engine's iOS platform with two changes: it wraps each audio
 * stream's source so that the packets handed out are counted, and it sends the engine's log lines
 * to the runner's log. runnerPlatform builds it once per process from the main bundle's identifier
 * and version, the GLES2 choice and the runner's options, and returns that same instance on every
 * later call.
 */
#include "tools/session-runner/RunnerPlatform.h"

#include <cstdarg>

#include "device/runloop/MainLoop.h"
#include "device/ui/Bundle.h"
#include "engine/platform/Base.h"
#include "engine/platform/LogLine.h"
#include "tools/session-runner/RunnerLog.h"

namespace farview::runner {

// Passes the session's packets on and counts those handed out (audio render thread).
class RunnerPlatform::CountingSource : public Tessera::PlatformAudioStreamDataSource {
 public:
  CountingSource(Tessera::PlatformAudioStreamDataSource& source, std::atomic<uint64_t>& count)
      : m_source(source), m_count(count) {}
  void nextPacket(void* buffer, int* size) override {
    m_source.nextPacket(buffer, size);
    // Only packets that carry data count; a call that leaves the size at zero or below adds
    // nothing.
    if (*size > 0) ++m_count;
  }

 private:
  Tessera::PlatformAudioStreamDataSource& m_source;
  std::atomic<uint64_t>& m_count;
};

RunnerPlatform::RunnerPlatform(Settings settings) : PlatformiOS(std::move(settings)) {}

RunnerPlatform::~RunnerPlatform() = default;

unsigned RunnerPlatform::audioCreateStream(const void* header, int headerLength,
                                           Tessera::PlatformAudioStreamDataSource* source) {
  // The wrapper, not the session's source, goes to the base platform. It is kept in m_sources
  // under its stream, so it lives as long as the stream; when no stream was made, it is freed on
  // return.
  auto counting = std::make_unique<CountingSource>(*TESSERA_NON_NULL(source), m_audioPackets);
  const unsigned stream = PlatformiOS::audioCreateStream(header, headerLength, counting.get());
  if (stream != INVALID_HANDLE) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources[stream] = std::move(counting);
  }
  return stream;
}

void RunnerPlatform::audioDestroyStream(unsigned stream) {
  // Once the stream is destroyed its source is never called again.
  PlatformiOS::audioDestroyStream(stream);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sources.erase(stream);
}

void RunnerPlatform::log(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string line = Tessera::formatLogLine(format, arguments);
  va_end(arguments);
  RunnerLog::shared().engineLine(line);
}

RunnerPlatform& runnerPlatform(const std::string& caFile, device::Gles2Mode gles2, const std::string& resourceFolder,
                               double exchangeLimit) {
  // The lambda runs only on the first call, and later calls' arguments are ignored. The assert
  // below checks only that the CA file is the same.
  static RunnerPlatform& platform = [&]() -> RunnerPlatform& {
    const device::Bundle application(device::Bundle::mainFolder());
    Tessera::PlatformiOS::Settings settings;
    const device::Gles2Choice choice = device::chooseGles2(gles2);
    settings.gles2 = choice.gles2;
    RunnerLog::shared().note("drawing with " + choice.reason);
    settings.caFile = caFile;
    settings.httpsExchangeLimitSeconds = exchangeLimit;
    settings.bundleFolder = resourceFolder;
    settings.bundleIdentifier = application.identifier();
    settings.bundleVersion = application.version();
    settings.mainLoop = &device::MainLoop::main();
    Tessera::PlatformiOS::configure(std::move(settings), [](Tessera::PlatformiOS::Settings made) {
      return std::unique_ptr<Tessera::PlatformiOS>(new RunnerPlatform(std::move(made)));
    });
    // The cast holds because the factory passed to configure makes a RunnerPlatform.
    return static_cast<RunnerPlatform&>(Tessera::PlatformiOS::instance());
  }();
  TESSERA_ASSERT(platform.settings().caFile == caFile);
  return platform;
}

}  // namespace farview::runner
