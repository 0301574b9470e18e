/*
 * Implements the platform. The process-wide object comes from a settings record that configure
 * fills and the first instance call takes. The constructor builds the loop reference, data folder,
 * keychain, user defaults, UID store, scheduler and HTTPS client from those settings in member
 * order, and the device facts are read from the settings' device profile. Audio, timers and HTTPS
 * requests are forwarded to their own classes, and each request gets the shared client, the main
 * loop and the last-outcome record. Logging formats into a fixed stack buffer and cuts the line on
 * a UTF-8 boundary.
 */
#include "binding/PlatformiOS.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>

#include "binding/Orientation.h"
#include "binding/PlatformHttpsRequestiOS.h"
#include "binding/PlatformUrliOS.h"
#include "device/gl/GlContext.h"
#include "device/runloop/MainLoop.h"
#include "device/text/Utf8.h"
#include "device/ui/Bundle.h"
#include "device/ui/Pasteboard.h"
#include "device/ui/SystemTimeZone.h"
#include "engine/broker/Url.h"
#include "engine/platform/Base.h"

namespace Tessera {
namespace {

// What `configure` gave the process-wide object, and whether it was made already.
struct ProcessSettings {
  std::mutex mutex;
  std::optional<PlatformiOS::Settings> settings;  // guarded by mutex
  PlatformiOS::Maker make;                        // guarded by mutex; null: a PlatformiOS
  bool taken = false;                             // guarded by mutex
};

ProcessSettings& processSettings() {
  // A function-local static exists before any configure or instance call, whatever the order of
  // static initialisation.
  static ProcessSettings settings;
  return settings;
}

std::unique_ptr<PlatformiOS> makeProcessPlatform() {
  ProcessSettings& process = processSettings();
  PlatformiOS::Settings settings;
  PlatformiOS::Maker make;
  {
    std::lock_guard<std::mutex> lock(process.mutex);
    // The settings and maker are moved out under the lock, and the maker runs after it is
    // released, so a maker may call instanceMade without deadlocking.
    process.taken = true;
    // Without a configure call the default Settings are used.
    if (process.settings) settings = std::move(*process.settings);
    make = std::move(process.make);
  }
  if (!make) return std::make_unique<PlatformiOS>(std::move(settings));
  std::unique_ptr<PlatformiOS> made = make(std::move(settings));
  TESSERA_ASSERT(made != nullptr);
  return made;
}

// Whether an OpenGL ES 2 context can be made and made current. It is gone again afterwards, and no
// context is current on this thread.
bool probeGles2() {
  // The probe leaves no context current, so a context that was current before it would be lost;
  // the assert rules that out.
  TESSERA_ASSERT(eglGetCurrentContext() == EGL_NO_CONTEXT);
  std::string error;
  // A 1 by 1 context is enough to test; the error text is discarded.
  return farview::device::GlContext::create(1, 1, &error) != nullptr;
}

farview::device::HttpsClient::Settings httpsSettings(const PlatformiOS::Settings& settings) {
  farview::device::HttpsClient::Settings https;
  https.caFile = settings.caFile;
  https.exchangeLimitSeconds = settings.httpsExchangeLimitSeconds;
  return https;
}

}  // namespace

void PlatformiOS::configure(Settings settings, Maker make) {
  ProcessSettings& process = processSettings();
  std::lock_guard<std::mutex> lock(process.mutex);
  // Settings given after the first instance would never be read, because makeProcessPlatform has
  // already taken them.
  TESSERA_ASSERT(!process.taken);
  process.settings = std::move(settings);
  process.make = std::move(make);
}

PlatformiOS& PlatformiOS::instance() {
  // Made once, with thread-safe initialisation, and destroyed when the process exits.
  static const std::unique_ptr<PlatformiOS> platform = makeProcessPlatform();
  return *platform;
}

bool PlatformiOS::instanceMade() {
  ProcessSettings& process = processSettings();
  std::lock_guard<std::mutex> lock(process.mutex);
  return process.taken;
}

PlatformiOS::PlatformiOS() : PlatformiOS(Settings{}) {}

PlatformiOS::Settings PlatformiOS::withBundleValues(Settings settings) {
  // When both values are given, no bundle is opened.
  if (!settings.bundleIdentifier.empty() && !settings.bundleVersion.empty()) return settings;
  const farview::device::Bundle bundle(settings.bundleFolder.empty() ? farview::device::Bundle::mainFolder()
                                                                     : settings.bundleFolder);
  if (settings.bundleIdentifier.empty()) settings.bundleIdentifier = bundle.identifier();
  if (settings.bundleVersion.empty()) settings.bundleVersion = bundle.version();
  return settings;
}

// Members are initialised in declaration order, and the loop, data folder, keychain, wrapper and
// user defaults all read m_settings, so it comes first and already holds the bundle values. The
// bundle identifier names both the keychain wrapper's service and the user-defaults file.
PlatformiOS::PlatformiOS(Settings settings)
    : m_settings(withBundleValues(std::move(settings))),
      m_loop(m_settings.mainLoop != nullptr ? *m_settings.mainLoop : farview::device::MainLoop::main()),
      m_folder(m_settings.dataRoot.empty() ? farview::device::DataFolder::defaultRoot() : m_settings.dataRoot),
      m_keychain(m_folder.keychainFile(), m_settings.keyring,
                 m_settings.keyringOnly ? farview::device::Keychain::RefusedWrites::Fail
                                        : farview::device::Keychain::RefusedWrites::GoToFile),
      m_keychainWrapper(m_keychain, m_settings.bundleIdentifier, m_settings.profile.systemVersion),
      m_userDefaults(m_folder.userDefaultsFile(m_settings.bundleIdentifier)),
      m_uidStore(m_keychainWrapper, m_userDefaults),
      m_scheduler(*this, m_loop),
      m_https(httpsSettings(m_settings)) {
  // With gles2 false in the settings the probe never runs.
  m_gles2 = m_settings.gles2 && probeGles2();
  // Only an explicit folder gets its own Bundle; bundle() otherwise falls back to the main one.
  if (!m_settings.bundleFolder.empty()) m_bundle = std::make_unique<farview::device::Bundle>(m_settings.bundleFolder);
}

farview::device::Bundle& PlatformiOS::bundle() {
  return m_bundle != nullptr ? *m_bundle : farview::device::Bundle::main();
}

PlatformiOS::~PlatformiOS() = default;

void PlatformiOS::log(const char* format, ...) {
  constexpr std::size_t kMaxLine = 4095;
  // Three bytes beyond the limit show whether the character at the limit is whole.
  char line[kMaxLine + 4];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf returns the full length wanted, which can exceed the buffer: a 5000-byte message
  // returns 5000, the view below is clamped to the 4098 bytes written, and kept is at most 4095.
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // A negative result is a formatting error, and nothing is logged.
  if (length < 0) return;
  const std::string_view text(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
  // A cut line ends on a character boundary, never inside one.
  const std::size_t kept = farview::device::utf8PrefixLength(text, kMaxLine);
  // %.*s prints only the kept bytes, so no terminator is needed at the cut.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kept), line);
}

std::string PlatformiOS::getOs() { return m_settings.profile.systemName + " " + m_settings.profile.systemVersion; }

std::string PlatformiOS::getManufacturer() { return m_settings.profile.manufacturer; }

// A device that is not a pad and has a main screen 568 points tall is "iPhone5"; every other phone
// is "iPhone".
std::string PlatformiOS::getDeviceName() {
  const farview::device::DeviceProfile& profile = m_settings.profile;
  if (profile.idiom == farview::device::DeviceProfile::Idiom::Pad) return "iPad";
  if (profile.hasMainScreen && profile.screenHeightPoints == 568) return "iPhone5";
  return "iPhone";
}

std::string PlatformiOS::getModel() { return m_settings.profile.model; }

int PlatformiOS::getScreenWidth() {
  if (!m_settings.profile.hasMainScreen) return 0;
  // Points times the scale factor: 320 points at scale 2 gives 640.
  return static_cast<int>(m_settings.profile.screenWidthPoints * getScaleFactor());
}

int PlatformiOS::getScreenHeight() {
  if (!m_settings.profile.hasMainScreen) return 0;
  return static_cast<int>(m_settings.profile.screenHeightPoints * getScaleFactor());
}

// Always empty; per-broker identifiers come from getUid.
std::string PlatformiOS::getUdid() { return ""; }

// Keyed by the broker's host alone, so two broker URLs on one host share a UID.
std::string PlatformiOS::getUid(const Url& brokerUrl) { return m_uidStore.getUid(brokerUrl.getHost()); }

void PlatformiOS::setUid(const Url& brokerUrl, const std::string& uid) {
  m_uidStore.setUid(brokerUrl.getHost(), uid);
}

std::string PlatformiOS::getProd() { return m_settings.bundleIdentifier; }

std::string PlatformiOS::getVersion() { return m_settings.bundleVersion; }

float PlatformiOS::getScaleFactor() {
  // Only a screen scale of exactly 2.0 gives 2; any other value, 3.0 included, gives 1.
  return m_settings.profile.hasMainScreen && m_settings.profile.screenScale == 2.0 ? 2.0f : 1.0f;
}

// Atomic, so any thread can read the orientation that the status-bar observer stores.
int PlatformiOS::getOrientation() { return convert(m_interfaceOrientation.load()); }

void PlatformiOS::followStatusBar(farview::device::Application& application) {
  setInterfaceOrientation(application.statusBarOrientation());
  application.addOrientationObserver(m_statusBarLink, [this](farview::device::InterfaceOrientation orientation) {
    setInterfaceOrientation(orientation);
  });
}

void PlatformiOS::setInterfaceOrientation(farview::device::InterfaceOrientation orientation) {
  m_interfaceOrientation.store(orientation);
}

// Read from the loop's clock, so a loop given in the settings controls the time.
double PlatformiOS::getTime() { return m_loop.wallClockSeconds(); }

std::string PlatformiOS::getTimeZone() {
  // A time zone in the settings overrides the system's.
  return m_settings.timeZone.empty() ? farview::device::systemTimeZoneName() : m_settings.timeZone;
}

std::string PlatformiOS::getClipboard() { return farview::device::Pasteboard::general().string(); }

bool PlatformiOS::supportsGles2() { return m_gles2; }

unsigned PlatformiOS::audioCreateStream(const void* header, int headerLength, PlatformAudioStreamDataSource* source) {
  return m_audio.createStream(header, headerLength, source);
}

void PlatformiOS::audioDestroyStream(unsigned stream) { m_audio.destroyStream(stream); }

bool PlatformiOS::audioPlayStream(unsigned stream) { return m_audio.playStream(stream); }

int PlatformiOS::audioMaxQueuedPackets(unsigned stream) { return m_audio.maxQueuedPackets(stream); }

PlatformHttpsRequest* PlatformiOS::createHttpsRequest(const std::string& url, const std::string& body,
                                                      PlatformHttpsRequestListener* listener) {
  // The caller owns the new request. Every request writes m_lastHttps when it completes, so the
  // record shows the request that completed last.
  return new PlatformHttpsRequestiOS(url, body, listener, m_https, m_loop, &m_lastHttps);
}

// The caller owns the new object.
PlatformUrl* PlatformiOS::createUrl(const std::string& text) { return new PlatformUrliOS(text); }

unsigned PlatformiOS::schedule(PlatformSchedulerListener* listener, int id, int param, float seconds, bool repeats) {
  return m_scheduler.schedule(listener, id, param, seconds, repeats);
}

void PlatformiOS::unschedule(unsigned timer) { m_scheduler.unschedule(timer); }

void PlatformiOS::unscheduleAll(PlatformSchedulerListener* listener) { m_scheduler.unscheduleAll(listener); }

}  // namespace Tessera
