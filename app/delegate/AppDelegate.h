#pragma once
// The application delegate: the system calls it at launch, at each life-cycle change, when a URL is
// opened into the application and at termination. It starts the outside clients and the main screen
// in order and forwards every event to the main screen's controller, which does the real work.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "app/config/AppConfiguration.h"
#include "device/ui/Application.h"

class ClientViewController;
class Plaudit;

namespace farview::device {
class CrashReportService;
class InstallTracker;
}  // namespace farview::device

class AppDelegate : public farview::device::ApplicationDelegate {
 public:
  // What the launch starts besides the main screen; any may be null (nothing is asked of it then).
  struct Clients {
    farview::device::CrashReportService* crashReports = nullptr;
    farview::device::InstallTracker* installTracker = nullptr;
    std::shared_ptr<Plaudit> plaudit;
  };

  AppDelegate(std::shared_ptr<ClientViewController> viewController, AppConfiguration configuration, Clients clients);

  const std::shared_ptr<ClientViewController>& viewController() const { return m_viewController; }

  // Launch steps 1 to 8; always YES. The options (a launch URL) are not read.
  bool didFinishLaunching(farview::device::Application& application, const std::optional<std::string>& url) override;
  void willResignActive(farview::device::Application& application) override;
  void didEnterBackground(farview::device::Application& application) override;
  void willEnterForeground(farview::device::Application& application) override;
  void didBecomeActive(farview::device::Application& application) override;
  // `terminate` on the controller, then the blocking fetch of the stop address.
  void willTerminate(farview::device::Application& application) override;
  // Every URL goes to the controller's `handleURL` and is accepted.
  bool openUrl(farview::device::Application& application, const std::string& url,
               const std::string& sourceApplication) override;

 private:
  std::shared_ptr<ClientViewController> m_viewController;
  AppConfiguration m_configuration;
  Clients m_clients;
};
