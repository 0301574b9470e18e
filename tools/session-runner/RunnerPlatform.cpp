#include "tools/session-runner/RunnerPlatform.h"

#include "device/runloop/MainLoop.h"
#include "engine/platform/Base.h"

namespace farview::runner {

// Passes the session's packets on and counts those handed out (audio render thread).
class RunnerPlatform::CountingSource : public Tessera::PlatformAudioStreamDataSource {
 public:
  CountingSource(Tessera::PlatformAudioStreamDataSource& source, std::atomic<uint64_t>& count)
      : m_source(source), m_count(count) {}
  void nextPacket(void* buffer, int* size) override {
    m_source.nextPacket(buffer, size);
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

RunnerPlatform& runnerPlatform(const std::string& caFile) {
  static RunnerPlatform platform([&] {
    Tessera::PlatformiOS::Settings settings;
    settings.caFile = caFile;
    settings.mainLoop = &device::MainLoop::main();
    return settings;
  }());
  TESSERA_ASSERT(platform.settings().caFile == caFile);
  return platform;
}

}  // namespace farview::runner
