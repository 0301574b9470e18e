#include "app/delegate/AppDelegate.h"

#include "app/delegate/AppFunctions.h"
#include "app/rating/Plaudit.h"
#include "app/screen/ClientViewController.h"
#include "app/session/StopAddress.h"
#include "device/crash/CrashReportService.h"
#include "device/tracking/InstallTracker.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

AppDelegate::AppDelegate(std::shared_ptr<ClientViewController> viewController, AppConfiguration configuration,
                         Clients clients)
    : m_viewController(std::move(viewController)),
      m_configuration(std::move(configuration)),
      m_clients(std::move(clients)) {}

bool AppDelegate::didFinishLaunching(farview::device::Application& application, const std::optional<std::string>&) {
  // 1. Crash reports first, so that a report of the previous run goes out whatever happens next.
  if (m_clients.crashReports) {
    m_clients.crashReports->configure(m_configuration.crashReportIdentifier);
    m_clients.crashReports->setSendAutomatically(true);
    m_clients.crashReports->start();
  }
  // 2. Asking for the view loads it: the main screen's set-up, which starts the registration.
  m_viewController->view()->setFrame(application.applicationFrame());
  // 3.
  application.window().setFrame(application.screenBounds());
  // 4. The key goes to the client only; nothing here logs it. A call that is not recorded is the
  // tracker's to say; launching goes on.
  if (m_clients.installTracker) {
    m_clients.installTracker->connect(m_configuration.installTrackingIdentifier, m_configuration.installTrackingKey);
  }
  // 5, 6, 7.
  setMainController(m_viewController);
  application.window().setRootViewController(m_viewController);
  if (m_clients.plaudit) m_clients.plaudit->appLaunched(true);
  return true;
}

void AppDelegate::willResignActive(farview::device::Application&) { m_viewController->becomeInactive(); }

void AppDelegate::didEnterBackground(farview::device::Application&) { m_viewController->enterBackground(); }

void AppDelegate::willEnterForeground(farview::device::Application&) {
  m_viewController->enterForeground();
  if (m_clients.plaudit) m_clients.plaudit->appEnteredForeground(true);
}

void AppDelegate::didBecomeActive(farview::device::Application&) { m_viewController->becomeActive(); }

void AppDelegate::willTerminate(farview::device::Application&) {
  m_viewController->terminate();
  app_send_stop_url(m_configuration.stopTimeoutSeconds());
}

bool AppDelegate::openUrl(farview::device::Application&, const std::string& url, const std::string&) {
  m_viewController->handleURL(url);
  return true;
}
