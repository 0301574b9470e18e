#pragma once
// A platform for engine tests: fixed device facts, an in-memory UID store, timers that tests fire by
// hand, and audio streams that tests can plug in. Every operation may be overridden by a test.
// Threads: timers and the UID store are main-thread (test thread) only; log and the audio hooks may be
// called from any thread and are guarded by m_mutex.

#include <cstdarg>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/Platform.h"
#include "tests/support/RecordedLog.h"

namespace farview::test {

class TestPlatform : public Tessera::Platform {
 public:
  struct Timer {
    unsigned handle;
    Tessera::PlatformSchedulerListener* listener;
    int id;
    int param;
    float seconds;
    bool repeats;
  };

  TestPlatform() = default;
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;
  virtual ~TestPlatform() = default;

  void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  std::string getOs() override { return os; }
  std::string getManufacturer() override { return manufacturer; }
  std::string getDeviceName() override { return deviceName; }
  std::string getModel() override { return model; }
  int getScreenWidth() override { return screenWidth; }
  int getScreenHeight() override { return screenHeight; }
  std::string getUdid() override { return udid; }
  std::string getUid(const Tessera::Url& brokerUrl) override;
  void setUid(const Tessera::Url& brokerUrl, const std::string& uid) override;
  std::string getProd() override { return prod; }
  std::string getVersion() override { return version; }
  float getScaleFactor() override { return scaleFactor; }
  int getOrientation() override { return orientation; }
  double getTime() override { return time; }
  std::string getTimeZone() override { return timeZone; }
  std::string getClipboard() override { return clipboard; }
  bool supportsGles2() override { return gles2; }
  unsigned audioCreateStream(const void* header, int headerLength,
                             Tessera::PlatformAudioStreamDataSource* source) override;
  void audioDestroyStream(unsigned stream) override;
  bool audioPlayStream(unsigned stream) override;
  int audioMaxQueuedPackets(unsigned stream) override;
  Tessera::PlatformHttpsRequest* createHttpsRequest(const std::string& url, const std::string& body,
                                                    Tessera::PlatformHttpsRequestListener* listener) override;
  Tessera::PlatformUrl* createUrl(const std::string& text) override;
  unsigned schedule(Tessera::PlatformSchedulerListener* listener, int id, int param, float seconds,
                    bool repeats) override;
  void unschedule(unsigned timer) override;
  void unscheduleAll(Tessera::PlatformSchedulerListener* listener) override;

  // Fires one scheduled timer by hand (a one-shot timer is removed first). False if unknown.
  bool fireTimer(unsigned handle);
  std::vector<Timer> timers() const { return m_timers; }
  std::vector<std::string> logLines() const { return m_log.lines(); }

  // Device facts; tests may change them before use.
  std::string os = "iPhone OS 4.3";
  std::string manufacturer = "Apple";
  std::string deviceName = "iPhone";
  std::string model = "iPhone3,1";
  int screenWidth = 640;
  int screenHeight = 960;
  std::string udid;
  std::string prod = "farview";
  std::string version = "1.0";
  float scaleFactor = 2.0f;
  int orientation = Tessera::Platform::ORIENTATION_PORTRAIT;
  double time = 1000.0;
  std::string timeZone = "Europe/London";
  std::string clipboard;
  bool gles2 = true;

  // Audio: when set, called by audioCreateStream and friends; otherwise streams are refused.
  std::function<unsigned(const void*, int, Tessera::PlatformAudioStreamDataSource*)> onAudioCreate;
  std::function<void(unsigned)> onAudioDestroy;
  std::function<bool(unsigned)> onAudioPlay;
  int maxQueuedPackets = 43;

 private:
  RecordedLog m_log;
  mutable std::mutex m_mutex;  // guards m_uids
  std::map<std::string, std::string> m_uids;
  std::vector<Timer> m_timers;
  unsigned m_nextTimer = 1;
};

}  // namespace farview::test
