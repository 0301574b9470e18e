#include "tools/session-runner/RunnerPlatform.h"

#include <cstdarg>
#include <cstdio>

#include "binding/PlatformHttpsRequestiOS.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Bundle.h"
#include "engine/platform/Base.h"
#include "tools/session-runner/RunnerLog.h"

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

// The device's request, watched: its outcome is kept before the engine hears of it.
class RunnerPlatform::ObservedRequest : public Tessera::PlatformHttpsRequest,
                                        private Tessera::PlatformHttpsRequestListener {
 public:
  ObservedRequest(RunnerPlatform& platform, Tessera::PlatformHttpsRequestiOS* request,
                  Tessera::PlatformHttpsRequestListener* listener)
      : m_platform(platform), m_request(request), m_listener(listener) {}

  Tessera::PlatformHttpsRequestListener* asListener() { return this; }
  void setRequest(Tessera::PlatformHttpsRequestiOS* request) { m_request.reset(request); }

  void setMethod(const std::string& method) override { m_request->setMethod(method); }
  void setCaching(bool useProtocolCachePolicy) override { m_request->setCaching(useProtocolCachePolicy); }
  void setTimeout(float seconds) override { m_request->setTimeout(seconds); }
  void addHeader(const std::string& name, const std::string& value) override { m_request->addHeader(name, value); }
  void send() override { m_request->send(); }

 private:
  void onHttpsRequestSucceeded(Tessera::PlatformHttpsRequest&, const char* data, int length) override {
    m_platform.m_lastHttps = HttpsOutcome{true, false, 0, {}, 200, {}};
    // The listener may destroy this request inside the call: nothing is touched afterwards.
    if (m_listener != nullptr) m_listener->onHttpsRequestSucceeded(*this, data, length);
  }
  void onHttpsRequestFailed(Tessera::PlatformHttpsRequest&, int failureType) override {
    HttpsOutcome outcome{true, true, failureType, {}, 0, {}};
    if (const AsyncUrlLoader* loader = m_request->loader()) {
      outcome.error = loader->error();
      outcome.status = loader->httpStatusCode();
      if (failureType == FAILURE_HTTP) outcome.body = loader->data().substr(0, 4096);
    }
    m_platform.m_lastHttps = std::move(outcome);
    if (m_listener != nullptr) m_listener->onHttpsRequestFailed(*this, failureType);
  }

  RunnerPlatform& m_platform;
  std::unique_ptr<Tessera::PlatformHttpsRequestiOS> m_request;
  Tessera::PlatformHttpsRequestListener* const m_listener;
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

Tessera::PlatformHttpsRequest* RunnerPlatform::createHttpsRequest(const std::string& url, const std::string& body,
                                                                 Tessera::PlatformHttpsRequestListener* listener) {
  auto* observed = new ObservedRequest(*this, nullptr, listener);
  observed->setRequest(static_cast<Tessera::PlatformHttpsRequestiOS*>(
      PlatformiOS::createHttpsRequest(url, body, observed->asListener())));
  return observed;
}

void RunnerPlatform::log(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  RunnerLog::shared().engineLine(line);
}

RunnerPlatform& runnerPlatform(const std::string& caFile, device::Gles2Mode gles2, const std::string& resourceFolder) {
  static RunnerPlatform& platform = [&]() -> RunnerPlatform& {
    const device::Bundle application(device::Bundle::mainFolder());
    Tessera::PlatformiOS::Settings settings;
    const device::Gles2Choice choice = device::chooseGles2(gles2);
    settings.gles2 = choice.gles2;
    RunnerLog::shared().note("drawing with " + choice.reason);
    settings.caFile = caFile;
    settings.bundleFolder = resourceFolder;
    settings.bundleIdentifier = application.identifier();
    settings.bundleVersion = application.version();
    settings.mainLoop = &device::MainLoop::main();
    Tessera::PlatformiOS::configure(std::move(settings), [](Tessera::PlatformiOS::Settings made) {
      return std::unique_ptr<Tessera::PlatformiOS>(new RunnerPlatform(std::move(made)));
    });
    return static_cast<RunnerPlatform&>(Tessera::PlatformiOS::instance());
  }();
  TESSERA_ASSERT(platform.settings().caFile == caFile);
  return platform;
}

}  // namespace farview::runner
