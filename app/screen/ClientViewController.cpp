/*
 * Sets up the main screen and carries its actions. `viewDidLoad` wires the keyboard notifications,
 * the remote view controller's delegate, the settings screens and the ad manager. `showStatus`
 * maps a status code onto the status line and toolbar. Key and page-list actions become scancodes
 * or command strings sent through the remote view controller, and `broker_log` posts lines to the
 * service. Callbacks capture a weak pointer from `self()`, so they do nothing once the controller
 * is gone; the destructor unhooks observers and listeners, cancels log requests, detaches the
 * connection and invalidates the timers.
 */
#include "app/screen/ClientViewController.h"

#include "app/ads/AdNetworkManager.h"
#include "app/ads/AdView.h"
#include "app/delegate/AppFunctions.h"
#include "app/screen/ClientRemoteView.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientView.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsActions.h"
#include "app/settings/SettingsController.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "binding/ClientMonitor.h"
#include "binding/UrlEncode.h"
#include "device/audio/AudioSession.h"
#include "device/ui/ActivityIndicator.h"
#include "device/ui/Application.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/Bundle.h"
#include "device/ui/Button.h"
#include "device/ui/NavigationController.h"
#include "device/ui/TextView.h"
#include "device/ui/Toolbar.h"

// The local subclass gives `make_shared` access to the protected constructor, so `create` is the
// only way to make one and the object always lives in a shared_ptr, which `self()` requires.
std::shared_ptr<ClientViewController> ClientViewController::create(ClientViewControllerContext context) {
  struct Made final : ClientViewController {
    explicit Made(ClientViewControllerContext c) : ClientViewController(std::move(c)) {}
  };
  return std::make_shared<Made>(std::move(context));
}

ClientViewController::ClientViewController(ClientViewControllerContext context) : m_context(std::move(context)) {}

// `shared_from_this` works only while a shared_ptr owns the object, which holds for anything made
// by `create`.
std::shared_ptr<ClientViewController> ClientViewController::self() {
  return std::static_pointer_cast<ClientViewController>(shared_from_this());
}

// Fractional seconds are converted to the loop clock's duration, e.g. 0.5 becomes half a second in
// its ticks; a controller destroyed before the delay drops the call.
void ClientViewController::afterDelay(double seconds, std::function<void(ClientViewController&)> call) {
  std::weak_ptr<ClientViewController> weak = self();
  loop().postDelayed(std::chrono::duration_cast<farview::device::MainLoop::Clock::duration>(
                         std::chrono::duration<double>(seconds)),
                     [weak, call = std::move(call)] {
                       if (auto me = weak.lock()) call(*me);
                     });
}

// An injected log sink wins; otherwise the line goes through a "%s" format, so a percent sign
// inside the line is printed as is.
void ClientViewController::log(const std::string& line) const {
  if (m_context.log) {
    m_context.log(line);
  } else {
    Tessera::PlatformiOS::instance().log("%s", line.c_str());
  }
}

farview::device::Application& ClientViewController::application() const { return *m_context.application; }
farview::device::MainLoop& ClientViewController::loop() const { return m_context.application->loop(); }

TesseraView* ClientViewController::remoteView() const {
  return m_remoteViewController ? m_remoteViewController->tesseraView() : nullptr;
}
farview::device::Toolbar* ClientViewController::toolbar() const {
  return m_clientView ? m_clientView->toolbar().get() : nullptr;
}

void ClientViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  initAudioSession();
  application().setIdleTimerDisabled(true);

  farview::device::NotificationCenter& center = application().notifications();
  std::weak_ptr<ClientViewController> weak = self();
  // Each keyboard notification is bound to its handler through a member pointer; all four
  // observers share m_observerToken, so the destructor removes them together.
  const std::pair<const char*, void (ClientViewController::*)(const farview::device::Notification&)> observed[] = {
      {farview::device::notification_names::kKeyboardWillShow, &ClientViewController::keyboardWillShow},
      {farview::device::notification_names::kKeyboardDidShow, &ClientViewController::keyboardDidShow},
      {farview::device::notification_names::kKeyboardWillHide, &ClientViewController::keyboardWillHide},
      {farview::device::notification_names::kKeyboardDidHide, &ClientViewController::keyboardDidHide}};
  for (const auto& [name, handler] : observed) {
    center.addObserver(m_observerToken, name, [weak, handler = handler](const farview::device::Notification& n) {
      if (auto me = weak.lock()) ((*me).*handler)(n);
    });
  }

  m_keyboardToolbar->setHidden(true);

  // The delegate is given as a weak pointer, so the remote view controller never keeps this
  // controller alive.
  m_remoteViewController->setTesseraDelegate(std::weak_ptr<TesseraDelegate>(self()));
  m_remoteViewController->setTwoFingerTap(1);
  m_remoteViewController->setTwoFingerMove(1);

  m_settings = std::make_shared<farview::app::ApplicationSettings>(m_context.settingsContext, m_context.settingsFiles);
  // Settings actions name their targets by string; each target calls its member only while the
  // controller lives.
  m_settingsActions = std::make_shared<farview::app::SettingsActions>(
      [weak](const std::string& line) {
        if (auto me = weak.lock()) me->log(line);
      });
  m_settingsActions->setTarget("settingsLogin", [weak] {
    if (auto me = weak.lock()) me->settingsLogin();
  });
  m_settingsActions->setTarget("settingsManage", [weak] {
    if (auto me = weak.lock()) me->settingsManage();
  });
  m_settingsActions->setTarget("loginTypeChanged", [weak] {
    if (auto me = weak.lock()) me->loginTypeChanged();
  });
  m_settingsController = std::make_shared<farview::app::SettingsController>(m_settings, m_settingsActions);
  m_settingsController->setTitle("Settings");
  m_settingsController->navigationItem().title = "Settings";
  auto cancel = barItem("Cancel", &ClientViewController::settingsCancel);
  auto save = std::make_shared<farview::device::BarButtonItem>("Save", farview::device::BarButtonItem::Style::Done);
  // Save goes through `settingsSave(sender)`, which dismisses first and runs the save itself on
  // the next loop turn.
  save->setTarget(self(), [weak](farview::device::BarButtonItem& sender) {
    if (auto me = weak.lock()) me->settingsSave(&sender);
  });
  m_settingsController->navigationItem().leftBarButtonItem = cancel;
  m_settingsController->navigationItem().rightBarButtonItem = save;
  m_settingsNavController = std::make_shared<farview::device::NavigationController>(m_settingsController);

  // Each launch starts as logged out; "Login Via" is read once here, and is empty when it was
  // never set.
  m_settings->saveSetting("Logged In", "False");
  m_loginUsing = m_settings->getSetting("Login Via").value_or("");

  // The stand-in's search field is drawn without a bar background of its own: there is none to remove.

  hideAddressBar(false);
  registerDevice();

  // Both the ad loop and the banner source are needed; with either missing, no manager is made and
  // `ad_manager()` stays null.
  if (m_context.ads.loop != nullptr && m_context.ads.banners != nullptr) {
    m_adManager = std::make_shared<AdNetworkManager>(m_context.ads, m_adView, this);
  } else {
    log("No ad clients: the ad strip stays empty");
  }

  m_scrollToTopView = ScrollToTopHandlerView::initWithClientViewController(self());
  view()->addSubview(m_scrollToTopView);
  view()->sendSubviewToBack(m_scrollToTopView.get());
}

ClientViewController::~ClientViewController() {
  // No notification, audio interruption or remote-log answer reaches a controller being taken down.
  if (m_context.application != nullptr) application().notifications().removeObserver(m_observerToken.get());
  // The id is still -1 when no listener was added, and then nothing is removed; the session is
  // chosen the same way as in `initAudioSession`.
  if (m_audioInterruptionListener >= 0) {
    farview::device::AudioSession& session =
        m_context.audioSession != nullptr ? *m_context.audioSession : farview::device::AudioSession::shared();
    session.removeInterruptionListener(m_audioInterruptionListener);
  }
  // Each open log transfer is cancelled before the map lets go of it.
  for (const auto& [id, transfer] : m_remoteLogRequests) transfer->cancel();
  m_remoteLogRequests.clear();
  // The session goes before its timers: detaching stops the running session client.
  if (m_remoteViewController) m_remoteViewController->setTesseraConnection(nullptr);
  // Each timer is invalidated so it fires no more, and then its slot in m_sessionSlots is emptied.
  for (auto* timer : {&m_serverAliveTimer, &m_clientInactiveTimer, &m_firstPageTimer, &m_connectingTimer}) {
    if (*timer) (*timer)->invalidate();
    timer->reset();
  }
  m_settings.reset();
  m_openUrl.reset();
  m_adManager.reset();
}

// The flag stays true from the start of a rotation until its end, so a keyboard dismissal during
// the rotation can be told apart.
void ClientViewController::willRotateToInterfaceOrientation(farview::device::InterfaceOrientation, double) {
  m_ignoreNextKeyboardDismiss = true;
}

void ClientViewController::didRotateFromInterfaceOrientation(farview::device::InterfaceOrientation) {
  m_ignoreNextKeyboardDismiss = false;
}

void ClientViewController::initAudioSession() {
  farview::device::AudioSession& session =
      m_context.audioSession != nullptr ? *m_context.audioSession : farview::device::AudioSession::shared();
  // The listener is app_audio_interruption_listener with this controller as its client data.
  // Interruptions may be raised on any thread: they reach it on the main loop, while the controller
  // lives.
  farview::device::MainLoop* mainLoop = &loop();
  std::weak_ptr<ClientViewController> weak = self();
  m_audioInterruptionListener = session.addInterruptionListener([mainLoop, weak](bool began) {
    mainLoop->post([weak, began] {
      if (auto me = weak.lock()) app_audio_interruption_listener(me.get(), began ? 1 : 0);
    });
  });
  // The stand-in's session is active from the start.
  session.setCategory(farview::device::AudioCategory::Ambient);
}

// Each status picks one Row, and -1 or a null text leaves that part as it was. For example,
// kStatusLaunching keeps the text view's visibility from the previous status. An unknown value
// changes only the key and disconnect buttons, which it hides.
void ClientViewController::showStatus(int status) {
  struct Row {
    const char* text;  // null: unchanged
    int textView;      // 0 hidden, 1 shown, -1 unchanged
    int loginButton;
    int spinner;       // 0 stopped, 1 running, -1 unchanged
    int toolbar;       // 0 all disabled, 1 only the last two, 2 all enabled, -1 unchanged
  };
  static constexpr const char* kDisconnected = "Disconnected from service";
  Row row{nullptr, -1, -1, -1, -1};
  // Registering hides the text and login button and disables the whole toolbar. Disconnected and
  // failed show both, with only the last two items on. Connecting spins with every item off,
  // launching spins with every item on, and browsing hides the status parts but leaves the toolbar
  // alone.
  switch (status) {
    case kStatusRegistering: row = {kDisconnected, 0, 0, 0, 0}; break;
    case kStatusDisconnected: row = {kDisconnected, 1, 1, 0, 1}; break;
    case kStatusConnecting: row = {"Connecting to service", 1, 0, 1, 0}; break;
    case kStatusLaunching: row = {"Launching Browser", -1, 0, 1, 2}; break;
    case kStatusBrowsing: row = {nullptr, 0, 0, 0, -1}; break;
    case kStatusFailed:
    case kStatusFailedOther: row = {"Connection failed", 1, 1, 0, 1}; break;
    default: break;
  }
  if (row.text != nullptr) m_statusTextView->setText(std::string(row.text));
  if (row.textView >= 0) m_statusTextView->setHidden(row.textView == 0);
  if (row.loginButton >= 0) m_loginButton->setHidden(row.loginButton == 0);
  if (row.spinner == 1) m_activity->startAnimating();
  if (row.spinner == 0) m_activity->stopAnimating();
  if (row.toolbar == 1) {
    disableToolbar();
  } else if (row.toolbar == 0 || row.toolbar == 2) {
    for (const auto& item : toolbar()->items()) item->setEnabled(row.toolbar == 2);
  }
  // Browsing shows the address bar and lets it take touches; any other known status hides it
  // without animation.
  const bool known = status >= kStatusRegistering && status <= kStatusFailedOther;
  if (status == kStatusBrowsing) {
    m_addressBar->setUserInteractionEnabled(true);
    showAddressBar();
  } else if (known) {
    hideAddressBar(false);
  }
  m_keyButton->setHidden(status != kStatusBrowsing);
  m_disconnectButton->setHidden(status != kStatusBrowsing);
}

void ClientViewController::disableToolbar() {
  const auto& items = toolbar()->items();
  // Item i is enabled when i + 2 >= size: with 5 items only indices 3 and 4 are enabled, and with
  // 2 or fewer items all are enabled.
  for (std::size_t i = 0; i < items.size(); ++i) items[i]->setEnabled(i + 2 >= items.size());
}

// Acts as a toggle: while the remote keyboard is active, a press closes it instead. The key
// toolbar is shown and the view resized here only when m_keyboardShown says the soft keyboard is
// already up.
void ClientViewController::keyboard() {
  hideAddressBar(true);
  if (m_remoteViewController->keyboardActive()) {
    closeKeyboard();
    return;
  }
  if (m_keyboardShown) {
    m_keyboardToolbar->setHidden(false);
    setTesseraViewSize();
  }
  m_remoteViewController->setKeyboardActive(true);
  if (m_keyboardButton) m_keyboardButton->setStyle(farview::device::BarButtonItem::Style::Done);
}

void ClientViewController::closeKeyboard() {
  m_remoteViewController->setKeyboardActive(false);
  if (m_keyboardButton) m_keyboardButton->setStyle(farview::device::BarButtonItem::Style::Bordered);
}

void ClientViewController::sendScancode(int scancode) {
  m_remoteViewController->sendScancodeEvent(scancode);
}

void ClientViewController::sendCommand(const std::string& text) { m_remoteViewController->sendCommand(text); }

void ClientViewController::tabPress() {
  // A key press is the scancode followed by the same scancode OR'd with the release mask.
  sendScancode(TesseraViewController::scancodeTab());
  sendScancode(TesseraViewController::scancodeTab() | TesseraViewController::scancodeReleaseMask());
}

void ClientViewController::arrowDown(int scancode) {
  // Only one arrow is held at a time: pressing left then up sends left's release before up's
  // press.
  if (m_currentArrowKey != 0) arrowUp(0);
  m_currentArrowKey = scancode;
  // Arrow keys are sent as the extended prefix followed by the code, on press and on release
  // alike.
  sendScancode(TesseraViewController::scancodeExtended());
  sendScancode(scancode);
  log("arrow " + std::to_string(scancode) + " key down");
}

void ClientViewController::arrowUp(int) {
  // A release with nothing held sends nothing; the slot is cleared before sending, so the same
  // arrow cannot be released twice.
  if (m_currentArrowKey == 0) return;
  const int held = m_currentArrowKey;
  m_currentArrowKey = 0;
  sendScancode(TesseraViewController::scancodeExtended());
  sendScancode(held | TesseraViewController::scancodeReleaseMask());
  log("arrow " + std::to_string(held) + " key up");
}

void ClientViewController::spaceDown() { sendScancode(TesseraViewController::scancodeSpace()); }

void ClientViewController::spaceUp() {
  sendScancode(TesseraViewController::scancodeSpace() | TesseraViewController::scancodeReleaseMask());
}

void ClientViewController::showSettings() {
  resignFirstResponder();
  // The table is reloaded so each opening shows the current values.
  m_settingsController->tableView().reloadData();
  presentViewController(m_settingsNavController, true);
}

void ClientViewController::windows() {
  // The remote keyboard is closed before the page list is presented, and the list reloads its
  // pages first.
  if (m_remoteViewController->keyboardActive()) closeKeyboard();
  m_pageListController->reload();
  presentViewController(m_windowsController, true);
}

void ClientViewController::windowsDone() { dismissViewController(true); }

void ClientViewController::windowSelect(int row) {
  // Rows go to the remote side as text, e.g. row 2 sends "show 2" (and "close 2" below); each
  // choice also dismisses the page list.
  sendCommand("show " + std::to_string(row));
  dismissViewController(true);
}

void ClientViewController::windowNew() {
  sendCommand("window");
  dismissViewController(true);
}

void ClientViewController::windowClose(int row) {
  sendCommand("close " + std::to_string(row));
  dismissViewController(true);
}

void ClientViewController::forward() { sendCommand("forward"); }
void ClientViewController::backward() { sendCommand("backward"); }
void ClientViewController::zipcode() { ClientMonitor::get().queryPostalCode(); }
void ClientViewController::barcode() { ClientMonitor::get().scan(); }
void ClientViewController::photo() { ClientMonitor::get().photo(); }

void ClientViewController::showLogin() {
  // With a screen presented, this only dismisses it and sets m_showLogin; settings are not opened
  // here in that case. Otherwise they open on the next loop turn.
  if (presentedViewController() != nullptr) {
    dismissViewController(true);
    m_showLogin = true;
    return;
  }
  afterDelay(0, [](ClientViewController& me) { me.showSettings(); });
}

void ClientViewController::loginWithEmail(const std::string& email, const std::string& password) {
  m_settings->saveSetting("Email", email);
  m_settings->saveSetting("Password", password);
  dismissViewController(true);
  login();
}

void ClientViewController::settingsSave(farview::device::BarButtonItem*) {
  dismissViewController(true);
  // The save itself runs on the next loop turn, after the dismissal has begun, and is skipped if
  // the controller is gone.
  afterDelay(0, [](ClientViewController& me) { me.settingsSave(); });
}

void ClientViewController::settingsCancel() {
  dismissViewController(true);
  // Reloading from storage discards the edits, and the table then shows the stored values again.
  m_settings->load();
  m_settingsController->tableView().reloadData();
}

std::shared_ptr<TesseraPageInfo> ClientViewController::initNewPage(const std::string& name, int x, int y, int width,
                                                                   int height) {
  // The remote view controller fits the page to its view; the next method has it keep the current
  // record alive.
  return m_remoteViewController->initNewPage(name, x, y, width, height);
}

void ClientViewController::setCurrentPage(const std::shared_ptr<TesseraPageInfo>& page) {
  m_remoteViewController->setCurrentPageRecord(page);
}

void ClientViewController::tesseraTopPageDidChange(TesseraViewController&, int topPageIndex) {
  m_pageListController->pageFocused(topPageIndex);
}

void ClientViewController::broker_log(const std::string& line) {
  // Does nothing without a service base address or an HTTPS client. The body always starts with
  // "&": with no email saved and version 57, it reads "&version=57&line=" followed by the encoded
  // line.
  const std::string& base = m_context.configuration.serviceBaseAddress;
  if (base.empty() || m_context.https == nullptr) return;
  const std::string email = m_settings ? m_settings->getSetting("Email").value_or("") : "";
  std::optional<std::string> version;
  if (m_context.bundle != nullptr) version = m_context.bundle->infoString("CFBundleVersion");
  std::string body;
  if (!email.empty()) body += "&email=" + urlEncode(email);
  // The version is escaped too: a plain version ("57", "1.2.3") reads the same.
  body += "&version=" + urlEncode(version.value_or(""));
  body += "&line=" + urlEncode(line);

  farview::device::UrlRequest request;
  request.url = base + "/write_log";
  request.method = "POST";
  request.addHeader("Content-Type", "application/x-www-form-urlencoded");
  request.addHeader("Content-Length", std::to_string(body.size()));
  request.body = std::move(body);
  // The answer is not read and a failure is not reported (nor logged here: that would come back).
  farview::device::MainLoop* mainLoop = &loop();
  std::weak_ptr<ClientViewController> weak = self();
  // Each request gets a fresh id from the counter; the answer is posted to the main loop, which
  // erases that id and so releases the transfer.
  const std::uint64_t id = ++m_remoteLogCount;
  m_remoteLogRequests[id] = m_context.https->start(request, [mainLoop, weak, id](farview::device::UrlResponse) {
    mainLoop->post([weak, id] {
      if (auto me = weak.lock()) me->remoteLogDone(id);
    });
  });
}

void ClientViewController::remoteLogDone(std::uint64_t id) { m_remoteLogRequests.erase(id); }
std::shared_ptr<ScrollToTopHandlerView> ScrollToTopHandlerView::initWithClientViewController(
    const std::shared_ptr<ClientViewController>& controller) {
  auto view = std::make_shared<ScrollToTopHandlerView>(controller);
  view->setDelegate(view);
  const farview::device::Rect frame = view->frame();
  // The content is 200 taller than the frame, so an offset of 1 is a valid position that is not
  // the top.
  view->setContentSize({frame.size.width, frame.size.height + 200});
  view->setContentOffset({0, 1});
  return view;
}

ScrollToTopHandlerView::ScrollToTopHandlerView(std::weak_ptr<ClientViewController> controller)
    : ScrollView(farview::device::Rect()), m_controller(std::move(controller)) {}

bool ScrollToTopHandlerView::scrollViewShouldScrollToTop(farview::device::ScrollView&) {
  // A controller that is gone, or a remote view controller without a connected connection, makes
  // this a no-op.
  std::shared_ptr<ClientViewController> controller = m_controller.lock();
  if (!controller) return false;
  ClientRemoteViewController* remote = controller->remote_view_controller();
  std::shared_ptr<TesseraConnection> connection = remote != nullptr ? remote->tesseraConnection() : nullptr;
  if (connection && connection->connected()) {
    remote->sendScrollToTop();
    controller->showAddressBar();
  }
  return false;
}
