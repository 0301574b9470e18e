/*
 * Runs the session life cycle on the main loop: registerDevice builds a broker, and its success
 * callback posts a login that builds a connection from the saved settings and connects it. The
 * login-success callback attaches the connection to the view controller and starts the first-page
 * and server-alive timers. Failures, time-outs, disconnects and changed settings funnel into
 * clientStopping, which detaches the connection, and clientStopped then releases it and schedules
 * the next login through ReconnectWait. Timers and delayed calls capture only a weak pointer, so a
 * firing after the control is gone does nothing. Opened URLs either ask to confirm credentials
 * through a CredentialAlert or hand a page to the running session or to the next login.
 */
#include "app/session/SessionControl.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstdio>

#include "app/session/InactivityCheck.h"
#include "app/session/SessionHost.h"
#include "app/session/StopAddress.h"
#include "app/settings/ApplicationSettings.h"
#include "binding/FailureReason.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "binding/TesseraViewController.h"
#include "device/net/UrlParser.h"
#include "device/runloop/MainThread.h"
#include "device/ui/Application.h"
#include "engine/platform/Base.h"
#include "engine/platform/SteadyClock.h"
#include "engine/session/client.h"

using farview::device::AlertView;

namespace {

// Seconds for the main loop's timers: connecting and first page fire once, server alive and client
// inactive repeat.
constexpr double kConnectingSeconds = 10;
constexpr double kFirstPageSeconds = 20;
constexpr double kServerAliveSeconds = 1;
constexpr double kClientInactiveSeconds = 20;
// The pause between a successful registration and the login it posts.
constexpr auto kShortDelay = std::chrono::milliseconds(10);

// Where the application's failures point a person: its configuration's variables.
const Tessera::FailureAdvice kAdvice{"FARVIEW_CA_FILE", "FARVIEW_SERVICE_ADDRESS"};

// How the broker's last request ended (the broker and the connections make theirs on the
// process-wide platform).
const Tessera::HttpsOutcome& lastHttpsOutcome() { return Tessera::PlatformiOS::instance().lastHttpsOutcome(); }

// The scheme of a URL's text: its letters before the first ':', none when they make no scheme.
std::optional<std::string> schemeOf(const std::string& url) {
  const farview::device::ParsedUrl parsed = farview::device::parseUrl(url);
  if (parsed.valid && !parsed.scheme.empty()) return parsed.scheme;
  // Fallback when the parser finds no scheme: a letter, then letters, digits, '+', '-' or '.' up
  // to the first colon; "x-app:abc" gives "x-app", while "1ab:c" and ":c" give none.
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!(letter || (i > 0 && other))) return std::nullopt;
  }
  return url.substr(0, colon);
}

}  // namespace

// The confirmation of one credential link: only "Log In" saves its credentials and goes on.
class SessionControl::CredentialAlert : public farview::device::AlertViewDelegate {
 public:
  CredentialAlert(std::weak_ptr<SessionControl> control, OpenedUrl url)
      : m_control(std::move(control)), m_url(std::move(url)) {}

  // Index 1 is taken as "Log In", the one button after "Cancel"; the weak pointer makes a click
  // after the control is gone save nothing.
  void alertViewClickedButtonAtIndex(AlertView& alert, int index) override {
    const std::shared_ptr<SessionControl> control = m_control.lock();
    if (control && index == 1) control->acceptCredentials(m_url);
  }
  void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) override {
    // Whichever button closed the alert, the kept secret is overwritten with NULs and this holder
    // is marked for removal at the next handleUrl.
    m_url.secret.assign(m_url.secret.size(), '\0');
    m_done = true;
  }
  bool done() const { return m_done; }

 private:
  std::weak_ptr<SessionControl> m_control;
  OpenedUrl m_url;
  bool m_done = false;
};

// The constructor is private behind this factory so that the control is always owned by a
// shared_ptr, which shared_from_this and weak_from_this in its callbacks need.
std::shared_ptr<SessionControl> SessionControl::make(Context context) {
  return std::shared_ptr<SessionControl>(new SessionControl(std::move(context)));
}

SessionControl::SessionControl(Context context)
    : m_context(std::move(context)),
      m_loop(m_context.application.loop()),
      m_slots(m_context.slots != nullptr ? *m_context.slots : m_ownSlots) {
  // Without an injected clock, the inactivity check reads the engine's steady microseconds.
  if (!m_context.steadyNow) m_context.steadyNow = [] { return steadyMicroseconds(); };
}

SessionControl::~SessionControl() {
  // Stops every timer and pending delayed call so that none fires for this control once it is
  // destroyed.
  for (TimerPtr* timer : {&m_connectingTimer, &m_firstPageTimer, &m_serverAliveTimer, &m_clientInactiveTimer}) {
    stopTimer(*timer);
  }
  for (TimerPtr& call : m_delayedCalls) call->invalidate();
}

void SessionControl::log(const std::string& line) const {
  if (m_context.log) m_context.log(line);
}

std::string SessionControl::setting(const std::string& name) const {
  return m_context.settings.getSetting(name).value_or("");
}

void SessionControl::saveFlag(const std::string& name, bool value) {
  m_context.settings.saveSetting(name, value ? "True" : "False");
}

void SessionControl::stopTimer(TimerPtr& timer) {
  // A null slot is accepted; the emptied slot is what later code tests, for example newPageArrived
  // treating a null first-page timer as no first page awaited.
  if (timer) timer->invalidate();
  timer.reset();
}

void SessionControl::startTimer(TimerPtr& timer, double seconds, bool repeats, void (SessionControl::*fire)()) {
  stopTimer(timer);
  std::weak_ptr<SessionControl> weak = weak_from_this();
  // Each firing locks the weak pointer and calls the member function; once the control is gone, a
  // firing does nothing.
  timer = m_loop.addTimer(seconds, repeats, [weak, fire] {
    if (const std::shared_ptr<SessionControl> self = weak.lock()) ((*self).*fire)();
  });
}

void SessionControl::later(std::chrono::steady_clock::duration delay, void (SessionControl::*call)()) {
  // Calls that have fired or were invalidated are pruned first, so the list does not grow with
  // every delayed call.
  std::erase_if(m_delayedCalls, [](const TimerPtr& timer) { return !timer->isValid(); });
  std::weak_ptr<SessionControl> weak = weak_from_this();
  m_delayedCalls.push_back(m_loop.postDelayed(delay, [weak, call] {
    if (const std::shared_ptr<SessionControl> self = weak.lock()) ((*self).*call)();
  }));
}

bool SessionControl::connected() const { return m_connection && m_connection->connected(); }

// This can be false while connected() is still true, after the application's own stop detached the
// connection.
bool SessionControl::sessionRuns() const { return m_context.viewController->runningClient() != nullptr; }

void SessionControl::sendCommand(const std::string& command) { m_context.viewController->sendCommand(command); }

void SessionControl::releaseConnection() {
  // Taken out of the field first: its destructor may call back into this object.
  std::shared_ptr<TesseraConnection> connection = std::move(m_connection);
  m_connection.reset();
  if (!connection) return;
  // The view controller keeps no reference of its own to the connection it shows: one still attached
  // (a termination while its session runs) is detached first, which stops its session, so that the
  // view controller never holds a connection that is gone.
  if (m_context.viewController->tesseraConnection() == connection) m_context.viewController->setTesseraConnection(nullptr);
  // The connection disconnects only after the view controller has let go of it.
  connection->disconnect();
}

std::shared_ptr<AlertView> SessionControl::alert(std::optional<std::string> title, const std::string& message,
                                                 bool withDelegate, const std::string& button) {
  std::shared_ptr<farview::device::AlertViewDelegate> delegate;
  // With a delegate, the alert holds a shared reference to this control; its clicks reach
  // alertViewClickedButtonAtIndex, where only the registration alert's button acts.
  if (withDelegate) delegate = shared_from_this();
  auto shown = std::make_shared<AlertView>(m_context.application, std::move(title), message, delegate, button,
                                           std::vector<std::string>{});
  return shown;
}

// ---- Registration and login ----

void SessionControl::registerDevice() {
  if (m_terminated) return;
  if (m_context.configuration.serviceBaseAddress.empty()) {
    // Nothing to register with: a broker for the empty address would only fail and ask to retry.
    log("No service address is configured; the device is not registered");
    return;
  }
  m_context.host.showStatus(-1);
  // Registration expects no connection attached to the view.
  TESSERA_ASSERT(m_context.viewController->tesseraConnection() == nullptr);
  // The previous broker is dropped before a new one is built, so a retry starts fresh and the
  // settings are handed the new broker.
  m_broker.reset();
  TesseraBrokerDef def;
  def.productKey = m_context.configuration.productKey;
  def.productSecret = m_context.configuration.productSecret;
  def.serverURL = m_context.configuration.serviceBaseAddress;
  // The delegate is a weak reference, so the broker does not keep the control alive.
  def.delegate = std::weak_ptr<TesseraBrokerDelegate>(shared_from_this());
  m_broker = TesseraBroker::brokerWithDef(&def);
  m_broker->setUseUDIDWhenRegisteringDevice(m_context.settings.useUDID());
  m_broker->registerDevice();
  m_context.settings.setBroker(m_broker);
}

void SessionControl::tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) {
  if (m_terminated) return;
  m_context.host.showStatus(1);
  // Posted rather than called so that login runs outside the broker's callback.
  later(kShortDelay, &SessionControl::login);
}

void SessionControl::tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) {
  if (m_terminated) return;
  log(Tessera::registrationFailure(lastHttpsOutcome(), kAdvice));
  std::shared_ptr<AlertView> shown = alert(
      std::nullopt, "Failed to register device. Please make sure your internet connection is active and try again.",
      true, "Retry");
  // Only a weak reference is kept, enough to tell this alert's Retry from clicks on other alerts
  // with the same delegate.
  m_registerFailureAlert = shown;
  shown->show();
}

void SessionControl::alertViewClickedButtonAtIndex(AlertView& alert, int index) {
  // Index 0 is this alert's only button, Retry; a click on any other alert is ignored.
  if (index == 0 && &alert == m_registerFailureAlert.lock().get()) registerDevice();
}

void SessionControl::login() {
  if (m_terminated) return;
  // Without a registered broker, login becomes a registration, and that registration's success
  // posts login again.
  if (!m_broker || !m_broker->isDeviceRegistered()) {
    registerDevice();
    return;
  }
  // The stop flags of the previous session are cleared so that its stop and server-disconnect
  // states do not carry over.
  m_clientStopping = false;
  m_serverDisconnect = false;
  stopTimer(m_firstPageTimer);
  m_context.host.showStatus(1);
  m_context.host.createPages();
  // Runs until the login succeeds, fails or is refused below; if it fires first, the attempt is
  // given up.
  startTimer(m_connectingTimer, kConnectingSeconds, false, &SessionControl::connectingTimeout);
  const std::string email = setting("Email");
  const std::string password = setting("Password");
  const std::string groupId = setting("Group ID");
  const std::string groupPassword = setting("Group Password");
  TESSERA_ASSERT(m_context.viewController->tesseraConnection() == nullptr);
  // Any previous connection is released before a new one replaces m_connection.
  releaseConnection();

  TesseraConnectionDef def;
  m_loginUsing = setting("Login Via");
  const std::string& placeholder = m_context.configuration.placeholderCredential;
  // A chosen method with an empty field sends the placeholder in both fields, so Account with no
  // password sends the placeholder as email and password; any other "Login Via" value sets
  // neither.
  if (m_loginUsing == "Account") {
    const bool missing = email.empty() || password.empty();
    def.email = missing ? placeholder : email;
    def.password = missing ? placeholder : password;
  } else if (m_loginUsing == "Group") {
    const bool missing = groupId.empty() || groupPassword.empty();
    def.groupName = missing ? placeholder : groupId;
    def.groupSecret = missing ? placeholder : groupPassword;
    def.groupUrlId = "";
  }
  // A page kept from an opened URL goes with this login. It is cleared only once the connection
  // has started; if the connection is refused, it stays for the next login.
  if (m_openUrl) def.openURLString = *m_openUrl;
  def.delegate = std::weak_ptr<TesseraConnectionDelegate>(shared_from_this());
  def.hostDisplayWidth = 0;
  def.hostDisplayHeight = 0;
  def.attemptToReconnectSessions = true;
  def.ssl = true;
  def.audioCodec = "OPUS";
  def.videoCodec = "AVC1";
  def.serverSilenceSeconds = m_context.serverSilenceSeconds;
  TESSERA_ASSERT(m_broker->isDeviceRegistered());
  m_connection = TesseraConnection::connectionThroughBroker(m_broker, &def);
  // Stays false until the login-success callback sets it, so a failed attempt reads as not logged
  // in last time.
  saveFlag("LoggedInLastTime", false);
  if (!m_connection) {
    // A definition the binding refuses (logged there): a failure like any other.
    stopTimer(m_connectingTimer);
    m_context.host.showStatus(5);
    return;
  }
  StopAddress::store(m_connection->stopURL());
  m_connection->connect();
  m_openUrl.reset();
}

void SessionControl::tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) {
  if (&connection != m_connection.get()) return;  // a connection released meanwhile
  log("Login completed");
  saveFlag("LoggedInLastTime", true);
  saveFlag("LoggedInBefore", true);
  stopTimer(m_connectingTimer);
  // A config that is not an object gives a null value for the ad networks.
  m_context.host.loadAdNetworks(config.isObject() ? config["ad_networks"] : Json::Value());
  m_context.host.showStatus(2);
  startTimer(m_firstPageTimer, kFirstPageSeconds, false, &SessionControl::firstPageTimeout);
  // Rendering stays stopped until newPageArrived sees the first page and starts it again.
  if (TesseraView* view = m_context.viewController->tesseraView()) view->stopRender();
  m_context.viewController->setTesseraConnection(m_connection);
  // Remembers the account or group this session logged in with; settingsSave compares them with
  // the settings to decide whether to log in again.
  m_loginUser = m_loginUsing == "Account" ? std::optional<std::string>(setting("Email")) : std::nullopt;
  m_loginGroup = m_loginUsing == "Group" ? std::optional<std::string>(setting("Group ID")) : std::nullopt;
  startTimer(m_serverAliveTimer, kServerAliveSeconds, true, &SessionControl::serverIsAlive);
  saveFlag("Logged In", true);
  // The start time feeds the usage minutes in clientStopping and the reconnect wait in
  // clientStopped.
  m_connectionStart = m_loop.now();
  // A start page given by the server is sent as a "go" command to the session that was just
  // attached.
  if (config.isObject() && config["url"].isString()) sendCommand("go " + config["url"].asString());
}

void SessionControl::tesseraConnectionDidFail(TesseraConnection& connection, int error, const Json::Value& response) {
  if (&connection != m_connection.get()) return;  // a connection released meanwhile
  stopTimer(m_connectingTimer);
  log(Tessera::connectionFailure(error, response, lastHttpsOutcome(),
                                 client_start_failure(connection.cppConnection().getClient()), kAdvice));
  // The codes as handled here: 1 rejected credentials, 2 and 3 a service failure with an optional
  // message, 4 an error of the client thread, and anything else a generic failure.
  switch (error) {
    case 1: {
      m_loginUser.reset();
      m_loginGroup.reset();
      alert("Login Failed",
            "Email and password combination not accepted, please check if you've entered them correctly.", false,
            "Dismiss")
          ->show();
      // The connecting status would stay with its spinner and no login button once the login screen
      // closes: show the failed status instead.
      m_context.host.showStatus(4);
      m_context.host.showLogin();
      break;
    }
    case 2:
    case 3: {
      m_loginUser.reset();
      m_loginGroup.reset();
      m_context.host.showStatus(4);
      // Only one connection-failure alert is shown at a time; while it is visible, repeated
      // failures only update the status.
      if (m_connectionFailureAlert && m_connectionFailureAlert->isVisible()) break;
      std::string message = "Failed to connect to Farview service. Please try again.";
      // A non-empty message from the server replaces the default text.
      if (response.isObject() && response["message"].isString() && !response["message"].asString().empty()) {
        message = response["message"].asString();
      }
      m_connectionFailureAlert = alert(std::nullopt, message, true, "Dismiss");
      // A detail of "authentication" also opens the login screen.
      if (response.isObject() && response["detail"].isString() && response["detail"].asString() == "authentication") {
        m_context.host.showLogin();
      }
      m_connectionFailureAlert->show();
      break;
    }
    case 4:
      FARVIEW_UI_THREAD();
      log("Stopping because client thread has error");
      clientStopping();
      break;
    default:
      alert("Connection Failed", "Can't connect to service.", false, "Dismiss")->show();
      m_context.host.showStatus(5);
      break;
  }
}

// ---- Timers ----

void SessionControl::connectingTimeout() {
  // Stopping empties the slot, even though a one-shot timer has already fired.
  stopTimer(m_connectingTimer);
  char line[96];
  std::snprintf(line, sizeof line, "session request: no login within %g s; the login was given up", kConnectingSeconds);
  log(line);
  // Gives up the connection that is still logging in; its late callbacks no longer match
  // m_connection and are ignored.
  releaseConnection();
  alert(std::nullopt, "Failed to connect to internet. Please make sure your connection is active.", false, "Dismiss")
      ->show();
  m_context.host.showStatus(0);
}

void SessionControl::firstPageTimeout() {
  stopTimer(m_firstPageTimer);
  // Nothing is stopped when the connection is already gone.
  if (!connected()) return;
  sendCommand("stop");
  log("Stopping since no page was opened");
  log(Tessera::firstPageFailure(kFirstPageSeconds));
  clientStopping();
}

void SessionControl::serverIsAlive() {
  const std::shared_ptr<TesseraConnection> attached = m_context.viewController->tesseraConnection();
  // Repeats every second while the attached connection reports alive; with no attached connection,
  // or a silent one, the session stops.
  if (attached && attached->alive()) return;
  stopTimer(m_serverAliveTimer);
  log("stopping client since server isn't sending frames");
  if (attached) log(Tessera::silenceFailure(m_context.serverSilenceSeconds));
  clientStopping();
}

void SessionControl::clientIsInactive() {
  if (!connected()) return;
  const std::shared_ptr<TesseraConnection> attached = m_context.viewController->tesseraConnection();
  // With no attached connection, the last audio time is 0, and InactivityCheck decides from that.
  const std::uint64_t lastAudio = attached ? attached->lastAudioPacketSteadyMicroseconds() : 0;
  if (InactivityCheck::keepsSession(m_context.steadyNow(), lastAudio)) return;
  stopTimer(m_clientInactiveTimer);
  log("Stopping since client isn't active");
  clientStopping();
}

bool SessionControl::newPageArrived(int pagesBefore) {
  // Only a session's first page counts, and only while the first-page timer still waits; a second
  // page, or a page after the time-out, returns false.
  if (pagesBefore != 0 || !m_firstPageTimer) return false;
  stopTimer(m_firstPageTimer);
  m_context.host.showStatus(3);
  if (TesseraView* view = m_context.viewController->tesseraView()) view->startRender();
  return true;
}

// ---- Stops ----

void SessionControl::clientStopping() {
  // Runs once per session: further stop requests are ignored until clientStopped or the next login
  // clears the flag.
  if (m_clientStopping) return;
  m_clientStopping = true;
  stopTimer(m_serverAliveTimer);
  stopTimer(m_clientInactiveTimer);
  stopTimer(m_firstPageTimer);
  saveFlag("Logged In", false);
  // Seconds since the login succeeded, 0 without one; 150 s reports 2 usage minutes, because the
  // cast truncates 2.5.
  const double seconds =
      m_connectionStart ? std::chrono::duration<double>(m_loop.now() - *m_connectionStart).count() : 0.0;
  m_context.host.showStatus(0);
  char line[64];
  std::snprintf(line, sizeof line, "Client stopping after %lfs", seconds);
  log(line);
  m_context.host.reportUsageMinutes(static_cast<int>(seconds / 60));
  // Detaching stops the session, but the connection stays in m_connection, so connected() may stay
  // true until clientStopped releases it.
  m_context.viewController->setTesseraConnection(nullptr);
}

void SessionControl::clientStopped() {
  saveFlag("Logged In", false);
  m_context.host.showStatus(0);
  m_clientStopping = false;
  releaseConnection();
  log("Client stopped");
  // A stop that the user or the server asked for gets no automatic login.
  if (m_serverDisconnect) return;
  if (m_applicationActive) {
    // A server that ends every session at once is not asked again and again without a pause.
    const auto length = m_connectionStart ? m_loop.now() - *m_connectionStart : std::chrono::steady_clock::duration{};
    // Sessions of 2 s in a row wait 10, 20, then 40 ms before logging in; a session of 10 s or
    // more resets the wait to 10 ms.
    later(m_reconnectWait.next(length), &SessionControl::login);
  } else {
    // While the application is inactive, the login waits for becomeActive.
    m_reconnectAfterActive = true;
  }
}

void SessionControl::disconnect() {
  // Set before stopping, so that clientStopped does not log in again.
  m_serverDisconnect = true;
  sendCommand("stop");
  log("Stopping because user pressed disconnect");
  clientStopping();
}

void SessionControl::serverDisconnect() {
  m_serverDisconnect = true;
  log("Stopping because server request");
  clientStopping();
}

void SessionControl::settingsSave() {
  m_context.settings.save();
  const std::string loginVia = setting("Login Via");
  // True when this kind is not the chosen method, or when the logged-in name equals the saved one,
  // ignoring case.
  const auto unchanged = [&](const std::optional<std::string>& logged, const char* name, const char* kind) {
    if (loginVia != kind) return true;
    return logged.has_value() && boost::algorithm::iequals(*logged, setting(name));
  };
  // Nothing happens only when logged in, with the same method and the same name; switching Account
  // to Group or editing the email goes on below.
  if (setting("Logged In") != "False" && unchanged(m_loginUser, "Email", "Account") &&
      unchanged(m_loginGroup, "Group ID", "Group") && m_loginUsing == loginVia) {
    return;
  }
  // A connected session is stopped first, and clientStopped then leads to the new login.
  if (connected()) {
    log("Stopping due to new login info");
    clientStopping();
  } else {
    login();
  }
}

// ---- Life cycle ----

void SessionControl::beginAudioInterruption() {
  if (!connected()) return;
  sendCommand("pause all");
  // The alive check is off while everything is paused, and endAudioInterruption restarts it.
  stopTimer(m_serverAliveTimer);
}

void SessionControl::endAudioInterruption() {
  if (!connected()) return;
  sendCommand("pause none");
  startTimer(m_serverAliveTimer, kServerAliveSeconds, true, &SessionControl::serverIsAlive);
}

void SessionControl::becomeInactive() {
  m_applicationActive = false;
  if (!connected()) return;
  sendCommand("pause video");
  // Checks every 20 s while inactive; becomeActive stops it.
  startTimer(m_clientInactiveTimer, kClientInactiveSeconds, true, &SessionControl::clientIsInactive);
}

void SessionControl::becomeActive() {
  m_applicationActive = true;
  // Also when not connected: a timer left from an earlier session would stop a later one.
  stopTimer(m_clientInactiveTimer);
  if (connected()) {
    sendCommand("pause none");
  } else if (m_reconnectAfterActive) {
    login();
  }
}

void SessionControl::enterBackground() {
  // No alive check runs in the background; enterForeground restarts it when connected.
  stopTimer(m_serverAliveTimer);
  if (TesseraView* view = m_context.viewController->tesseraView()) view->stopRender();
}

void SessionControl::enterForeground() {
  stopTimer(m_serverAliveTimer);
  if (connected()) startTimer(m_serverAliveTimer, kServerAliveSeconds, true, &SessionControl::serverIsAlive);
  // While a modal screen is up, the view stays stopped.
  if (m_context.host.isModalPresented()) return;
  if (TesseraView* view = m_context.viewController->tesseraView()) view->startRender();
}

void SessionControl::terminate() {
  // The application ends: nothing may start that would outlive it (a login, a registration, a timer,
  // also the inactivity check that resigning active started), and a connection still asking for its
  // session is given up with the one that runs.
  m_terminated = true;
  for (TimerPtr* timer : {&m_connectingTimer, &m_firstPageTimer, &m_serverAliveTimer, &m_clientInactiveTimer}) {
    stopTimer(*timer);
  }
  for (TimerPtr& call : m_delayedCalls) call->invalidate();
  // Clearing after invalidating also drops the list's references to the timers.
  m_delayedCalls.clear();
  releaseConnection();
}

void SessionControl::viewDidAppear() {
  // Appearing resumes everything, while disappearing pauses only video.
  if (connected()) sendCommand("pause none");
}

void SessionControl::viewDidDisappear() {
  if (connected()) sendCommand("pause video");
}

// ---- Opened URLs ----

void SessionControl::handleUrl(const std::string& text) {
  // A text without a readable scheme is only logged as such, never with its contents.
  const std::optional<std::string> scheme = schemeOf(text);
  if (!scheme) {
    log("Ignoring an opened URL without a scheme");
    return;
  }
  const OpenedUrl url = OpenedUrl::parse(text, *scheme);
  switch (url.kind) {
    case OpenedUrl::Kind::Unreadable:
      log("Ignoring an opened link whose credentials cannot be read");
      return;
    case OpenedUrl::Kind::Account:
    case OpenedUrl::Kind::Group: {
      // Credentials overwrite the saved ones and end the session: the user says yes first.
      const bool account = url.kind == OpenedUrl::Kind::Account;
      const std::string message = (account ? "Log in as " : "Log in to group ") + url.user + "?";
      // Each alert keeps its own link; the system holds the alert while it is shown.
      std::erase_if(m_credentialAlerts, [](const auto& held) { return held->done(); });
      auto confirmation = std::make_shared<CredentialAlert>(weak_from_this(), url);
      m_credentialAlerts.push_back(confirmation);
      std::make_shared<AlertView>(m_context.application, std::nullopt, message, confirmation, "Cancel",
                                  std::vector<std::string>{"Log In"})
          ->show();
      return;
    }
    case OpenedUrl::Kind::Page:
      m_openUrl = url.page;
      // Only a web-address page can go straight to the running session; any other page needs a new
      // login that carries m_openUrl.
      goOnWithOpenedUrl(url.isWebAddress() ? &url.rest : nullptr);
      return;
  }
}

void SessionControl::acceptCredentials(const OpenedUrl& url) {
  if (url.kind == OpenedUrl::Kind::Account) {
    m_context.settings.saveSetting("Email", url.user);
    m_context.settings.saveSetting("Password", url.secret);
    m_context.settings.saveSetting("Login Via", "Account");
  } else {
    m_context.settings.saveSetting("Group ID", url.user);
    m_context.settings.saveSetting("Group Password", url.secret);
    m_context.settings.saveSetting("Login Via", "Group");
  }
  // After saving, this goes on as with a page: a login if not connected, else a stop of the
  // session.
  goOnWithOpenedUrl(nullptr);
}

void SessionControl::goOnWithOpenedUrl(const std::string* webAddress) {
  // Not connected: login picks up the pending page and any credentials just saved.
  if (!connected()) {
    login();
    return;
  }
  if (webAddress != nullptr) {
    // After the application's own stop no session runs: the page waits for the next login.
    if (!sessionRuns()) return;
    // The page is sent now, so the next login must not request it again.
    m_openUrl.reset();
    sendCommand("go " + *webAddress);
    return;
  }
  log("Stopping session to handle url");
  // Stopping leads through clientStopped to a login that carries the pending page or the new
  // credentials, unless the application is inactive or a disconnect was asked for.
  clientStopping();
}
