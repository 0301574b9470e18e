#pragma once
// The device's platform object: device facts from a configurable device profile, the product identifier
// and version from the application bundle, the device UID store
// (keychain and user defaults), time, time zone, clipboard, the OpenGL ES 2 probe, audio streams,
// HTTPS requests, URL parsing and the timers on the main loop.
// One per process: `instance` makes it on first use from the settings given to `configure` (or the
// defaults) and keeps it until the process ends. Tests may make their own with their own settings.
// Threads: see Platform.h. Device facts, the UID store, requests and timers on the main thread (the
// thread that runs the main loop); `log` on any thread; audio as PlatformAudio says. The interface
// orientation is an atomic; the stores and the HTTPS client guard themselves.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "binding/HttpsOutcome.h"
#include "binding/KeychainWrapper.h"
#include "binding/PlatformAudio.h"
#include "binding/PlatformScheduler.h"
#include "binding/UidStore.h"
#include "device/net/HttpsClient.h"
#include "device/store/DataFolder.h"
#include "device/store/Keychain.h"
#include "device/store/UserDefaults.h"
#include "device/ui/Application.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/InterfaceOrientation.h"
#include "engine/platform/Platform.h"

namespace farview::device {
class Bundle;
class MainLoop;
}

namespace Tessera {

class PlatformiOS : public Platform {
 public:
  struct Settings {
    farview::device::DeviceProfile profile;
    // The product identifier (the keychain's service) and version. Empty: the application bundle's
    // "CFBundleIdentifier" and "CFBundleVersion" (empty again when the bundle has none).
    std::string bundleIdentifier;
    std::string bundleVersion;
    std::filesystem::path bundleFolder;  // the application bundle; empty: the main bundle's folder
    std::string caFile;                // PEM file of the CAs HTTPS trusts; empty: the system's CAs
    // The bound on each whole HTTPS exchange (the broker's requests and every request whose own bound
    // is not given); tests shorten it.
    double httpsExchangeLimitSeconds = farview::device::HttpsClient::kDefaultExchangeLimitSeconds;
    std::filesystem::path dataRoot;    // keychain, user defaults, Documents; empty: DataFolder::defaultRoot()
    // The desktop's keyring that keeps the keychain's items; null: the keychain file alone. With
    // `keyringOnly`, what the keyring refuses is not written to the file instead.
    std::shared_ptr<farview::device::Keyring> keyring;
    bool keyringOnly = false;
    farview::device::MainLoop* mainLoop = nullptr;  // timers and HTTPS results; null: MainLoop::main()
    std::string timeZone;              // empty: the system's time zone
    // false: the device has no OpenGL ES 2 (nothing is probed); the views then draw with the canvas.
    bool gles2 = true;
  };

  // Makes the process-wide object from its settings: a program's own subclass of this platform.
  using Maker = std::function<std::unique_ptr<PlatformiOS>(Settings)>;

  // Sets what the process-wide object is made from, and (when given) by what. Must come before the
  // first `instance`.
  static void configure(Settings settings, Maker make = nullptr);
  // The process-wide object, made on the first call (thread-safely).
  static PlatformiOS& instance();
  // Whether the process-wide object was made already (after which `configure` may not be called).
  static bool instanceMade();

  // Probes OpenGL ES 2: call before any OpenGL ES context is current on this thread.
  PlatformiOS();
  explicit PlatformiOS(Settings settings);
  virtual ~PlatformiOS();
  PlatformiOS(const PlatformiOS&) = delete;
  PlatformiOS& operator=(const PlatformiOS&) = delete;

  // Writes one line to standard error, cut to 4,095 bytes on a character boundary.
  void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  std::string getOs() override;
  std::string getManufacturer() override;
  std::string getDeviceName() override;
  std::string getModel() override;
  int getScreenWidth() override;
  int getScreenHeight() override;
  std::string getUdid() override;
  std::string getUid(const Url& brokerUrl) override;
  void setUid(const Url& brokerUrl, const std::string& uid) override;
  std::string getProd() override;
  std::string getVersion() override;
  float getScaleFactor() override;
  int getOrientation() override;
  double getTime() override;
  std::string getTimeZone() override;
  std::string getClipboard() override;
  bool supportsGles2() override;
  unsigned audioCreateStream(const void* header, int headerLength, PlatformAudioStreamDataSource* source) override;
  void audioDestroyStream(unsigned stream) override;
  bool audioPlayStream(unsigned stream) override;
  int audioMaxQueuedPackets(unsigned stream) override;
  PlatformHttpsRequest* createHttpsRequest(const std::string& url, const std::string& body,
                                           PlatformHttpsRequestListener* listener) override;
  PlatformUrl* createUrl(const std::string& text) override;
  unsigned schedule(PlatformSchedulerListener* listener, int id, int param, float seconds, bool repeats) override;
  void unschedule(unsigned timer) override;
  void unscheduleAll(PlatformSchedulerListener* listener) override;

  // The status bar's orientation, as the device's user interface sets it (portrait at first).
  void setInterfaceOrientation(farview::device::InterfaceOrientation orientation);
  // Follows `application`'s status bar from now on (main thread); the link ends with this object.
  void followStatusBar(farview::device::Application& application);

  const Settings& settings() const { return m_settings; }
  farview::device::MainLoop& mainLoop() { return m_loop; }
  farview::device::HttpsClient& httpsClient() { return m_https; }
  farview::device::UserDefaults& userDefaults() { return m_userDefaults; }
  KeychainWrapper& keychainWrapper() { return m_keychainWrapper; }
  const farview::device::DataFolder& dataFolder() const { return m_folder; }
  // The application bundle: the settings' folder, else the main bundle.
  farview::device::Bundle& bundle();
  // How the last HTTPS request made by `createHttpsRequest` ended (main thread): the words of a
  // registration or session request failure are made of it.
  const HttpsOutcome& lastHttpsOutcome() const { return m_lastHttps; }

 private:
  // `settings` with the identifier and version the bundle gives where they are empty.
  static Settings withBundleValues(Settings settings);

  // Declaration order is teardown order reversed: timers go before the loop they run on is released,
  // the HTTPS worker stops before anything its completions reach.
  const Settings m_settings;
  farview::device::MainLoop& m_loop;
  const farview::device::DataFolder m_folder;
  farview::device::Keychain m_keychain;
  KeychainWrapper m_keychainWrapper;
  farview::device::UserDefaults m_userDefaults;
  UidStore m_uidStore;
  PlatformAudio m_audio;
  PlatformScheduler m_scheduler;
  farview::device::HttpsClient m_https;
  std::atomic<farview::device::InterfaceOrientation> m_interfaceOrientation{
      farview::device::InterfaceOrientation::Portrait};
  std::shared_ptr<int> m_statusBarLink = std::make_shared<int>(0);  // owns the status-bar observation
  bool m_gles2 = false;  // set once by the constructor's probe
  std::unique_ptr<farview::device::Bundle> m_bundle;  // the settings' bundle; null: the main bundle
  HttpsOutcome m_lastHttps;  // main thread
};

}  // namespace Tessera
