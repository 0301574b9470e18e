// Session control: registration, login, the session timers, failures, the application's own stop, a
// session that stopped by itself, saved settings and the life cycle. The rules live in SessionControl;
// this file gives it the screen (SessionScreen) and forwards the controller's operations to it.
#include "app/ads/AdNetworkManager.h"
#include "app/ads/AdView.h"
#include "app/rating/Plaudit.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/delegate/AppFunctions.h"
#include "app/screen/ClientView.h"
#include "app/screen/ClientViewController.h"
#include "app/session/SessionHost.h"
#include "app/session/StopAddress.h"
#include "app/settings/AccountPage.h"
#include "app/settings/ApplicationSettings.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "device/runloop/MainThread.h"
#include "device/ui/Application.h"
#include "device/ui/NavigationController.h"

// What a session shows on the main screen.
class ClientViewController::SessionScreen : public SessionHost {
 public:
  // The weak pointer makes every forwarded call do nothing once the controller is gone.
  explicit SessionScreen(std::weak_ptr<ClientViewController> controller) : m_controller(std::move(controller)) {}

  void showStatus(int status) override {
    if (auto c = m_controller.lock()) c->showStatus(status);
  }
  void showLogin() override {
    if (auto c = m_controller.lock()) c->showLogin();
  }
  void createPages() override {
    // Pages are created only while a page list controller exists.
    if (auto c = m_controller.lock(); c && c->pageListController()) c->pageListController()->createPages();
  }
  // The ad view takes its height from the client view while ads run, at the top or at the bottom.
  void loadAdNetworks(const Json::Value& adNetworks) override {
    auto c = m_controller.lock();
    if (!c || !c->ad_manager()) return;
    AdNetworkManager& ads = *c->ad_manager();
    const bool wasActive = ads.active();
    ads.loadNetworks(adNetworks);
    // Returns early when loading leaves the active state unchanged, so repeated loads never move
    // the client view twice. It also returns early when either view is missing.
    if (ads.active() == wasActive || !c->ad_view() || !c->client_view()) return;
    AdView& adView = *c->ad_view();
    farview::device::View& clientView = *c->client_view();
    farview::device::Rect frame = clientView.frame();
    const double height = adView.frame().height();
    // The ad view counts as at the top only when its frame's y is exactly 0.
    const bool atTop = adView.frame().y() == 0;
    const double sign = ads.active() ? 1 : -1;
    adView.setHidden(!ads.active());
    // Example: the client view is at y 0 with height 800, and a 50-high ad view is at the top. Ads
    // turning on give y 50 and height 750. Ads turning off add the 50 back. With the ad view at
    // the bottom, only the height changes.
    frame.size.height -= sign * height;
    if (atTop) frame.origin.y += sign * height;
    clientView.setFrame(frame);
    // An ad is requested only when ads have just become active.
    if (ads.active()) ads.loadAd();
  }
  bool isModalPresented() const override {
    auto c = m_controller.lock();
    // Any presented view controller counts as modal. A controller that is gone counts as none.
    return c && c->presentedViewController() != nullptr;
  }
  void reportUsageMinutes(int minutes) override {
    // Usage minutes are dropped when the context has no plaudit.
    if (auto c = m_controller.lock(); c && c->context().plaudit) c->context().plaudit->userUsageTime(minutes);
  }

 private:
  std::weak_ptr<ClientViewController> m_controller;
};

// Creates the session control on the first call and reuses it afterwards, without checking the
// settings again. Until the settings and the remote view controller exist it returns nullptr, so
// every forwarding method below silently does nothing. Once they exist, any forwarder, even
// terminate, creates the session if it is not there yet.
SessionControl* ClientViewController::sessionControl() {
  if (!m_session) {
    // The settings and the remote view controller come with the screen's set-up.
    if (!m_settings || !m_remoteViewController) return nullptr;
    // The screen is kept in a member and passed dereferenced, so it lives as long as the
    // controller holds it.
    m_sessionScreen = std::make_shared<SessionScreen>(self());
    std::weak_ptr<ClientViewController> weak = self();
    m_session = SessionControl::make(SessionControl::Context{application(),
                                                             *m_settings,
                                                             m_remoteViewController,
                                                             m_context.configuration,
                                                             *m_sessionScreen,
                                                             [weak](const std::string& line) {
                                                               // The weak capture keeps the session from holding
                                                               // the controller alive. Lines logged after the
                                                               // controller is gone are dropped.
                                                               if (auto me = weak.lock()) me->log(line);
                                                             },
                                                             {},
                                                             &m_sessionSlots});
  }
  return m_session.get();
}

const std::string& ClientViewController::storedStopAddress() {
  // The static empty string gives a lasting reference to return when no stop address is stored.
  static const std::string none;
  const std::optional<std::string>& stored = StopAddress::stored();
  return stored ? *stored : none;
}

// These accessors read m_session directly and never create it: before the session exists they give
// null, false or empty. The timer accessors read the controller's own members.
TesseraBroker* ClientViewController::broker() const { return m_session ? m_session->broker().get() : nullptr; }
TesseraConnection* ClientViewController::connection() const {
  return m_session ? m_session->connection().get() : nullptr;
}
bool ClientViewController::connected() const { return m_session && m_session->connected(); }
farview::device::Timer* ClientViewController::connectingTimer() const { return m_connectingTimer.get(); }
farview::device::Timer* ClientViewController::firstPageTimer() const { return m_firstPageTimer.get(); }
farview::device::Timer* ClientViewController::serverAliveTimer() const { return m_serverAliveTimer.get(); }
farview::device::Timer* ClientViewController::clientInactiveTimer() const { return m_clientInactiveTimer.get(); }
bool ClientViewController::client_stopping() const { return m_session && m_session->clientStoppingFlag(); }
bool ClientViewController::server_disconnect() const { return m_session && m_session->serverDisconnectFlag(); }
bool ClientViewController::application_active() const { return m_session && m_session->applicationActive(); }
bool ClientViewController::reconnect_after_active() const { return m_session && m_session->reconnectAfterActive(); }
const std::string& ClientViewController::loginUsing() const { return m_loginUsing; }
const std::optional<std::string>& ClientViewController::loginUser() const {
  // A static empty optional, so a reference can still be returned when there is no session.
  static const std::optional<std::string> none;
  return m_session ? m_session->loginUser() : none;
}
const std::optional<std::string>& ClientViewController::loginGroup() const {
  static const std::optional<std::string> none;
  return m_session ? m_session->loginGroup() : none;
}
farview::device::AlertView* ClientViewController::connectionFailureAlert() const {
  return m_session ? m_session->connectionFailureAlert() : nullptr;
}
const std::optional<std::string>& ClientViewController::openUrl() const { return m_openUrl; }

void ClientViewController::registerDevice() {
  if (SessionControl* session = sessionControl()) session->registerDevice();
}
void ClientViewController::login() {
  if (SessionControl* session = sessionControl()) session->login();
}
// The broker and the connections report to the session control itself; these only pass a call on.
void ClientViewController::tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) {
  if (SessionControl* session = sessionControl()) session->tesseraBrokerRegisterDeviceDidSucceed(broker, uid);
}
void ClientViewController::tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) {
  if (SessionControl* session = sessionControl()) session->tesseraBrokerRegisterDeviceDidFail(broker);
}
void ClientViewController::tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) {
  if (SessionControl* session = sessionControl()) session->tesseraConnectionLoginDidSucceed(connection, config);
}
void ClientViewController::tesseraConnectionDidFail(TesseraConnection& connection, int error,
                                                    const Json::Value& response) {
  if (SessionControl* session = sessionControl()) session->tesseraConnectionDidFail(connection, error, response);
}
// A disconnect reported here is ignored. The session control hears of it through its own delegate
// path.
void ClientViewController::tesseraConnectionDidDisconnect(TesseraConnection&) {}
void ClientViewController::tesseraDidStop(TesseraViewController&) {
  FARVIEW_UI_THREAD();
  app_client_stopped();
}
// The timers run in the session control, which fires these handlers itself; a call here does the same.
void ClientViewController::connectingTimeout() {
  if (SessionControl* session = sessionControl()) session->connectingTimeout();
}
void ClientViewController::firstPageTimeout() {
  if (SessionControl* session = sessionControl()) session->firstPageTimeout();
}
void ClientViewController::serverIsAliveWithTimer() {
  if (SessionControl* session = sessionControl()) session->serverIsAlive();
}
void ClientViewController::clientIsInactiveWithTimer() {
  if (SessionControl* session = sessionControl()) session->clientIsInactive();
}
void ClientViewController::clientStopping() {
  if (SessionControl* session = sessionControl()) session->clientStopping();
}
void ClientViewController::clientStopped() {
  if (SessionControl* session = sessionControl()) session->clientStopped();
}
void ClientViewController::disconnect() {
  if (SessionControl* session = sessionControl()) session->disconnect();
}
void ClientViewController::settingsSave() {
  if (SessionControl* session = sessionControl()) session->settingsSave();
}
void ClientViewController::beginAudioInterruption() {
  if (SessionControl* session = sessionControl()) session->beginAudioInterruption();
}
void ClientViewController::endAudioInterruption() {
  if (SessionControl* session = sessionControl()) session->endAudioInterruption();
}
void ClientViewController::becomeInactive() {
  if (SessionControl* session = sessionControl()) session->becomeInactive();
}
void ClientViewController::becomeActive() {
  if (SessionControl* session = sessionControl()) session->becomeActive();
}
void ClientViewController::enterBackground() {
  if (SessionControl* session = sessionControl()) session->enterBackground();
}
void ClientViewController::enterForeground() {
  if (SessionControl* session = sessionControl()) session->enterForeground();
}

void ClientViewController::terminate() {
  // The session is stopped first, then rendering, then the remote view controller. The last two
  // run even when no session could be made.
  if (SessionControl* session = sessionControl()) session->terminate();
  if (TesseraView* view = remoteView()) view->stopRender();
  if (m_remoteViewController) m_remoteViewController->terminate();
}

void ClientViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (m_showLogin) {
    // The flag is cleared before showLogin, so a pending login is shown only once.
    m_showLogin = false;
    showLogin();
  }
  // The session is used only if it already exists; appearing never creates it.
  if (m_session) m_session->viewDidAppear();
  if (TesseraView* view = remoteView()) view->startRender();
  // Ad refresh is resumed while the view is visible. viewDidDisappear turns it off again and calls
  // the base class last.
  if (m_adManager) m_adManager->setIgnore_refresh(false);
}

void ClientViewController::viewDidDisappear(bool animated) {
  if (m_session) m_session->viewDidDisappear();
  if (TesseraView* view = remoteView()) view->stopRender();
  if (m_adManager) m_adManager->setIgnore_refresh(true);
  ViewController::viewDidDisappear(animated);
}

void ClientViewController::alertViewClickedButtonAtIndex(farview::device::AlertView&, int) {
  // The registration alert reports to the session control, an 'a' alert to its own OpenAlert.
}

void ClientViewController::settingsLogin() {
  // The settings navigation goes back to its root without animation before the login is forgotten.
  // The settings are then saved through the settingsSave overload that takes an argument.
  if (m_settingsNavController) m_settingsNavController->popToRootViewController(false);
  if (SessionControl* session = sessionControl()) session->forgetLogin();
  settingsSave(nullptr);
}

void ClientViewController::loginTypeChanged() {
  // With no settings, or an unset "Login Via", an empty value is logged.
  const std::string loginVia = m_settings ? m_settings->getSetting("Login Via").value_or("") : "";
  log("showing login " + loginVia);
}

void ClientViewController::settingsManage() {
  // With no settings, or no stored e-mail, the account page address is built from an empty e-mail.
  const std::string email = m_settings ? m_settings->getSetting("Email").value_or("") : "";
  application().openUrl(farview::app::accountPageAddress(m_context.configuration.serviceBaseAddress, email));
}
