#pragma once
// `ClientViewController`: the main screen and the controller of every browsing session. The screen
// (built in code, ClientViewControllerLayout.cpp) holds the status line with its spinner and login
// button, the key and disconnect buttons, the remote page (`ClientRemoteView` of the
// `ClientRemoteViewController`) inside `scrollView` inside `client_view`, the toolbar, the ad strip,
// the address and search bar that slides in while browsing, and the key toolbar (Tab, Space, arrow pad,
// close) that rides on the soft keyboard. It owns the page list and settings screens, the broker, the
// current connection and the ad manager.
// Files: ClientViewController.cpp (set-up, status line, actions, keys, settings entry points, remote
// log, teardown), ClientViewControllerLayout.cpp (the screen's views), ClientViewControllerAddressBar.cpp
// (address bar, soft keyboard, remote view sizing), ClientViewControllerSession.cpp (registration,
// login, timers, failures, life cycle), ClientViewControllerMessages.cpp (server messages),
// ClientViewControllerUrls.cpp (opened URLs).
// Made only by `create`. Delegates, observers, timers, delayed calls and control targets hold it weakly;
// the screens it presents and the views it made hold no reference back to it but weak ones.
// Threads: main thread only; the session's callbacks reach it there through the delegate proxies, so no
// lock is needed. Remote-log requests run on the HTTPS client's worker and report back to the main
// loop; the controller keeps them until they end and cancels the rest when it goes.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/PageListController.h"
#include "app/screen/ClientViewControllerContext.h"
#include "app/session/SessionControl.h"
#include "app/widgets/ArrowPad.h"
#include "binding/TesseraBrokerDelegate.h"
#include "binding/TesseraConnectionDelegate.h"
#include "binding/TesseraDelegate.h"
#include "device/net/HttpsClient.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/AlertView.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/ScrollView.h"
#include "device/ui/SearchField.h"
#include "device/ui/TextField.h"
#include "device/ui/ViewAnimations.h"
#include "device/ui/ViewController.h"

class AdNetworkManager;
class AdView;
class ClientRemoteViewController;
class ClientView;
class TesseraBroker;
class TesseraConnection;
class TesseraView;

namespace farview::app {
class ApplicationSettings;
class SettingsActions;
class SettingsController;
}  // namespace farview::app

namespace farview::device {
class ActivityIndicator;
class BarButtonItem;
class Button;
class NavigationController;
class TextView;
class Toolbar;
class View;
}  // namespace farview::device

class ClientViewController;

// The empty scroll view that catches status-bar taps: it is never at the top, so the system always asks
// it, and it always refuses after telling the main screen.
// Threads: main thread only.
class ScrollToTopHandlerView : public farview::device::ScrollView, public farview::device::ScrollViewDelegate {
 public:
  // Made with an empty frame, content size (width, height + 200), offset (0, 1), its own delegate.
  static std::shared_ptr<ScrollToTopHandlerView> initWithClientViewController(
      const std::shared_ptr<ClientViewController>& controller);
  explicit ScrollToTopHandlerView(std::weak_ptr<ClientViewController> controller);

  // While the remote view controller's connection is connected: scroll the remote page to the top and
  // show the address bar. Answers NO in every case.
  bool scrollViewShouldScrollToTop(farview::device::ScrollView& scrollView) override;

 private:
  std::weak_ptr<ClientViewController> m_controller;  // not owned
};

class ClientViewController : public farview::device::ViewController,
                             public TesseraDelegate,
                             public TesseraLogDelegate,
                             public TesseraConnectionDelegate,
                             public TesseraBrokerDelegate,
                             public PageListHost,
                             public ArrowKeyReceiver,
                             public farview::device::TextFieldDelegate,
                             public farview::device::SearchFieldDelegate,
                             public farview::device::AnimationDelegate,
                             public farview::device::AlertViewDelegate {
 public:
  // Status line values.
  static constexpr int kStatusRegistering = -1;
  static constexpr int kStatusDisconnected = 0;
  static constexpr int kStatusConnecting = 1;
  static constexpr int kStatusLaunching = 2;
  static constexpr int kStatusBrowsing = 3;
  static constexpr int kStatusFailed = 4;
  static constexpr int kStatusFailedOther = 5;
  // Seconds of the address bar's animations.
  static constexpr double kAddressBarSeconds = 1.0;

  static std::shared_ptr<ClientViewController> create(ClientViewControllerContext context);
  ~ClientViewController() override;

  std::shared_ptr<ClientViewController> self();
  const ClientViewControllerContext& context() const { return m_context; }

  // ---- The screen (set-up, status line, actions, keys, settings entry points, remote log) ----

  void loadView() override;
  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(farview::device::InterfaceOrientation) override { return true; }
  void willRotateToInterfaceOrientation(farview::device::InterfaceOrientation orientation, double duration) override;
  void didRotateFromInterfaceOrientation(farview::device::InterfaceOrientation from) override;

  // Outlets.
  ClientView* client_view() const { return m_clientView.get(); }
  AdView* ad_view() const { return m_adView.get(); }
  farview::device::TextView* statusTextView() const { return m_statusTextView.get(); }
  farview::device::ActivityIndicator* activity() const { return m_activity.get(); }
  farview::device::Button* loginButton() const { return m_loginButton.get(); }
  farview::device::Button* keyButton() const { return m_keyButton.get(); }
  farview::device::Button* disconnectButton() const { return m_disconnectButton.get(); }
  farview::device::BarButtonItem* keyboardButton() const { return m_keyboardButton.get(); }
  farview::device::TextField* debugTextfield() const { return m_debugTextfield.get(); }
  farview::device::NavigationController* settingsNavController() const { return m_settingsNavController.get(); }
  farview::app::SettingsController* settingsController() const { return m_settingsController.get(); }
  farview::device::NavigationController* windowsController() const { return m_windowsController.get(); }
  PageListController* pageListController() const { return m_pageListController.get(); }
  ClientRemoteViewController* remote_view_controller() const { return m_remoteViewController.get(); }
  farview::app::ApplicationSettings* settings() const { return m_settings.get(); }
  AdNetworkManager* ad_manager() const { return m_adManager.get(); }
  int currentArrowKey() const { return m_currentArrowKey; }
  bool show_login() const { return m_showLogin; }
  ScrollToTopHandlerView* scrollToTopView() const { return m_scrollToTopView.get(); }
  // The remote view: the remote view controller's TesseraView.
  TesseraView* remoteView() const;
  farview::device::Toolbar* toolbar() const;

  // Set-up steps of their own.
  void initAudioSession();

  // The status line: text, spinner, login button, toolbar items, address bar, key and disconnect buttons.
  void showStatus(int status);
  // Exactly the last two toolbar items enabled.
  void disableToolbar();

  // Actions.
  void keyboard();
  void closeKeyboard();
  void tabPress();
  void leftArrowDown() { arrowDown(arrow_scancodes::kLeft); }
  void upArrowDown() { arrowDown(arrow_scancodes::kUp); }
  void downArrowDown() { arrowDown(arrow_scancodes::kDown); }
  void rightArrowDown() { arrowDown(arrow_scancodes::kRight); }
  void leftArrowUp() { arrowUp(arrow_scancodes::kLeft); }
  void upArrowUp() { arrowUp(arrow_scancodes::kUp); }
  void downArrowUp() { arrowUp(arrow_scancodes::kDown); }
  void rightArrowUp() { arrowUp(arrow_scancodes::kRight); }
  void arrowDown(int scancode) override;
  // Releases the held arrow, whichever `scancode` names.
  void arrowUp(int scancode) override;
  void spaceDown();
  void spaceUp();
  // The settings screen (the toolbar's settings action).
  void showSettings();
  void windows();
  void windowsDone();
  void windowSelect(int row) override;
  void windowNew();
  void windowClose(int row) override;
  void forward();
  void backward();
  void bookmark() {}
  void zipcode();
  void barcode();
  void photo();

  // Settings entry points.
  void showLogin();
  void loginWithEmail(const std::string& email, const std::string& password);  // login:password:
  void settingsSave(farview::device::BarButtonItem* sender);                    // settingsSave:
  void settingsCancel();

  // The page list's way to the remote view controller.
  std::shared_ptr<TesseraPageInfo> initNewPage(const std::string& name, int x, int y, int width,
                                               int height) override;
  void setCurrentPage(const std::shared_ptr<TesseraPageInfo>& page) override;

  // Session callbacks that only touch the screen.
  void tesseraTopPageDidChange(TesseraViewController& sender, int topPageIndex) override;
  void tesseraMouseClickedAtX(int x, int y) override {}

  // The remote log: one engine log line to the service's "/write_log".
  void broker_log(const std::string& line) override;
  std::size_t remoteLogRequestsInFlight() const { return m_remoteLogRequests.size(); }

  // ---- Address bar, soft keyboard, remote view sizing ----

  farview::device::View* addressBar() const { return m_addressBar.get(); }
  farview::device::TextField* addressField() const { return m_addressField.get(); }
  farview::device::SearchField* searchBar() const { return m_searchBar.get(); }
  farview::device::View* scrollView() const { return m_scrollView.get(); }
  farview::device::View* keyboardToolbar() const { return m_keyboardToolbar.get(); }
  arrowButton* arrowPad() const { return m_arrowPad.get(); }
  bool addressBarHidden() const { return m_addressBarHidden; }
  bool keyboardShown() const { return m_keyboardShown; }
  bool ignoreNextKeyboardDismiss() const { return m_ignoreNextKeyboardDismiss; }

  void showAddressBar();
  void hideAddressBar(bool animated);
  void toggleAddressBar();
  // The address field ended with the return key: "go" with its text as typed.
  void addressEntered(farview::device::TextField& field);
  void addressStarted();
  bool textFieldShouldBeginEditing(farview::device::TextField& field) override;
  void textFieldDidBeginEditing(farview::device::TextField& field) override;
  bool textFieldShouldReturn(farview::device::TextField& field) override;
  bool searchFieldShouldBeginEditing(farview::device::SearchField& field) override;
  void searchFieldDidBeginEditing(farview::device::SearchField& field) override;
  void searchFieldSearchButtonClicked(farview::device::SearchField& field) override;
  void animationWillStart(const std::string& name, void* context) override {}
  void animationDidStop(const std::string& name, bool finished, void* context) override;
  void keyboardWillShow(const farview::device::Notification& notification);
  void keyboardDidShow(const farview::device::Notification& notification);
  void keyboardWillHide(const farview::device::Notification& notification);
  void keyboardDidHide(const farview::device::Notification& notification);
  void setTesseraViewSize();

  // ---- Session control ----
  // Registration, login, the four session timers, failures, the application's own stop, the stop of
  // a session that ended by itself, the life cycle, the server's messages and the opened URLs
  // (ClientViewControllerSession.cpp, ClientViewControllerMessages.cpp, ClientViewControllerUrls.cpp).
  // The state and the rules live in `SessionControl`, made with the settings and the remote view
  // controller at the first registration; these operations forward to it.

  // The stop address of the last connection made by `login`, for the application's termination.
  static const std::string& storedStopAddress();

  // The session control; null before the first registration.
  SessionControl* session() const { return m_session.get(); }
  TesseraBroker* broker() const;
  TesseraConnection* connection() const;
  // The `connected` property of `connection`; false without one.
  bool connected() const;
  farview::device::Timer* connectingTimer() const;
  farview::device::Timer* firstPageTimer() const;
  farview::device::Timer* serverAliveTimer() const;
  farview::device::Timer* clientInactiveTimer() const;
  bool client_stopping() const;
  bool server_disconnect() const;
  bool application_active() const;
  bool reconnect_after_active() const;
  const std::string& loginUsing() const;
  const std::optional<std::string>& loginUser() const;
  const std::optional<std::string>& loginGroup() const;
  farview::device::AlertView* connectionFailureAlert() const;
  const std::optional<std::string>& openUrl() const;
  // The address of the newest 'a' alert still on screen with an "Open" button; each such alert keeps
  // its own.
  const std::optional<std::string>& alertURL() const { return m_alertURL; }

  void registerDevice();
  void login();
  void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) override;
  void tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) override;
  void tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) override;
  void tesseraConnectionDidFail(TesseraConnection& connection, int error, const Json::Value& response) override;
  void tesseraConnectionDidDisconnect(TesseraConnection& connection) override;
  void tesseraDidStop(TesseraViewController& sender) override;
  void connectingTimeout();
  void firstPageTimeout();
  void serverIsAliveWithTimer();
  void clientIsInactiveWithTimer();
  void clientStopping();
  void clientStopped();
  void disconnect();
  void settingsSave();
  void beginAudioInterruption();
  void endAudioInterruption();
  void becomeInactive();
  void becomeActive();
  void enterBackground();
  void enterForeground();
  void terminate();
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // Registration alert's "Retry", an 'a' alert's "Open".
  void alertViewClickedButtonAtIndex(farview::device::AlertView& alert, int index) override;

  // Server messages and commands.
  void tesseraDidReceiveServerMessage(TesseraViewController& sender, const std::vector<uint8_t>& data) override;
  void serverMessage(const std::vector<uint8_t>& data);

  // Opened URLs.
  void handleURL(const std::string& url);

  // Settings items' actions.
  void settingsLogin();
  void loginTypeChanged();
  void settingsManage();

 protected:
  class SessionScreen;
  class OpenAlert;
  // The session control, made on first use; null before the screen's set-up made the settings and the
  // remote view controller (nothing of a session can happen before).
  SessionControl* sessionControl();
  void showServerAlert(const std::string& title, const std::string& text, const std::string& address);
  void openOutside(const std::string& address);

  // The session's timers, the "Login Via" of the last login and the page for the next login: kept
  // here, used by the session control.
  SessionControl::Slots m_sessionSlots;
  std::shared_ptr<farview::device::Timer>& m_connectingTimer = m_sessionSlots.connectingTimer;
  std::shared_ptr<farview::device::Timer>& m_firstPageTimer = m_sessionSlots.firstPageTimer;
  std::shared_ptr<farview::device::Timer>& m_serverAliveTimer = m_sessionSlots.serverAliveTimer;
  std::shared_ptr<farview::device::Timer>& m_clientInactiveTimer = m_sessionSlots.clientInactiveTimer;
  std::string& m_loginUsing = m_sessionSlots.loginUsing;
  std::optional<std::string>& m_openUrl = m_sessionSlots.openUrl;
  std::shared_ptr<SessionScreen> m_sessionScreen;
  std::shared_ptr<SessionControl> m_session;
  std::optional<std::string> m_alertURL;
  std::vector<std::shared_ptr<OpenAlert>> m_openAlerts;  // the 'a' alerts with "Open" still shown
  // ---- End of session control ----

 protected:
  explicit ClientViewController(ClientViewControllerContext context);

  // Runs `call` after `seconds` (0: the next turn) on the main loop while this controller lives.
  void afterDelay(double seconds, std::function<void(ClientViewController&)> call);
  // One line of the system log.
  void log(const std::string& line) const;
  farview::device::Application& application() const;
  farview::device::MainLoop& loop() const;

 private:
  // The screen's views (ClientViewControllerLayout.cpp).
  void buildScreen();
  void buildStatusLine(farview::device::View& root);
  void buildToolbar();
  void buildAddressBar();
  void buildKeyToolbar();
  void buildScreens();
  // Wires a button's touch-up-inside to `action`, holding this controller weakly.
  void wire(farview::device::Button& button, void (ClientViewController::*action)());
  std::shared_ptr<farview::device::BarButtonItem> barItem(const std::string& title,
                                                          void (ClientViewController::*action)());
  // Sends `text` as a command through the remote view controller.
  void sendCommand(const std::string& text);
  void sendScancode(int scancode);
  // Forgets the remote-log request `id`: its answer came (and is not read).
  void remoteLogDone(std::uint64_t id);
  // Typing into the address bar: the key toolbar goes and the remote view takes its place.
  void hideKeyToolbarForTyping();
  // Frame of the remote view in `scrollView` with its top at `top`.
  void placeRemoteView(double top);

  ClientViewControllerContext m_context;

  std::shared_ptr<ClientView> m_clientView;
  std::shared_ptr<AdView> m_adView;
  std::shared_ptr<farview::device::TextView> m_statusTextView;
  std::shared_ptr<farview::device::ActivityIndicator> m_activity;
  std::shared_ptr<farview::device::Button> m_loginButton;
  std::shared_ptr<farview::device::Button> m_keyButton;
  std::shared_ptr<farview::device::Button> m_disconnectButton;
  std::shared_ptr<farview::device::BarButtonItem> m_keyboardButton;
  std::shared_ptr<farview::device::TextField> m_debugTextfield;
  std::shared_ptr<farview::device::NavigationController> m_settingsNavController;
  std::shared_ptr<farview::app::SettingsController> m_settingsController;
  std::shared_ptr<farview::app::SettingsActions> m_settingsActions;
  std::shared_ptr<farview::device::NavigationController> m_windowsController;
  std::shared_ptr<PageListController> m_pageListController;
  std::shared_ptr<ClientRemoteViewController> m_remoteViewController;
  std::shared_ptr<farview::app::ApplicationSettings> m_settings;
  std::shared_ptr<AdNetworkManager> m_adManager;
  std::shared_ptr<ScrollToTopHandlerView> m_scrollToTopView;
  int m_currentArrowKey = 0;
  bool m_showLogin = false;
  int m_audioInterruptionListener = -1;  // id at the audio session, -1: none
  std::shared_ptr<const void> m_observerToken = std::make_shared<int>(0);  // the notification observations
  // Remote-log requests, owned until their answer arrives; cancelled when the controller goes.
  std::map<std::uint64_t, std::shared_ptr<farview::device::HttpsClient::Transfer>> m_remoteLogRequests;
  std::uint64_t m_remoteLogCount = 0;

  std::shared_ptr<farview::device::View> m_addressBar;
  std::shared_ptr<farview::device::TextField> m_addressField;
  std::shared_ptr<farview::device::SearchField> m_searchBar;
  std::shared_ptr<farview::device::View> m_scrollView;
  std::shared_ptr<farview::device::View> m_keyboardToolbar;
  std::shared_ptr<arrowButton> m_arrowPad;
  bool m_addressBarHidden = false;
  bool m_keyboardShown = false;
  bool m_ignoreNextKeyboardDismiss = false;
  bool m_hidingAddressBar = false;  // a hide is under way: its own end of editing sends nothing
};
