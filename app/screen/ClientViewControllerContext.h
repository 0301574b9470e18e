#pragma once
// What the main screen is given to work with: the device's application (main loop, window,
// notifications, keyboard, animations), the bundle, HTTPS for the remote log, the application's
// configuration, where the settings live, what the ad mediation needs, the rating prompt, the audio
// session and the system log. Passed in by the owner; nothing is a global.
// Threads: a plain record, read on the main thread.

#include <functional>
#include <memory>
#include <string>

#include "app/ads/AdContext.h"
#include "app/config/AppConfiguration.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/Settings.h"

class Plaudit;

namespace farview::device {
class Application;
class AudioSession;
class Bundle;
class HttpsClient;
}  // namespace farview::device

struct ClientViewControllerContext {
  farview::device::Application* application = nullptr;  // required
  farview::device::Bundle* bundle = nullptr;             // images and "CFBundleVersion"; null: none
  farview::device::HttpsClient* https = nullptr;         // the remote log; null: nothing is sent
  farview::device::AudioSession* audioSession = nullptr;  // null: the process's audio session
  AppConfiguration configuration;                        // product key and secret, service base address
  farview::app::SettingsContext settingsContext;
  farview::app::ApplicationSettingsFiles settingsFiles;
  AdContext ads;                      // the ad mediation's; its loop and notifications are the application's
  std::shared_ptr<Plaudit> plaudit;   // the rating prompt told of usage time; null: nobody
  // One line of the system log (no line end); empty: standard error.
  std::function<void(const std::string&)> log;
};
