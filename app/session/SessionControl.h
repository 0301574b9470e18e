#pragma once
// Drives every browsing session of the application: registers the device, logs in by account, group
// or device with the settings' credentials, attaches the logged-in connection to the view controller,
// watches the running session with four timers on the main loop (connecting 10 s and first page 20 s
// once; server alive 1 s and client inactive 20 s repeating), turns failures into alerts and status
// lines, stops sessions, decides when to log in again, and takes credentials and pages from opened
// URLs. The main screen's controller owns it and forwards the system's events to it; what a session
// shows goes through `SessionHost`.
//
// Connected means the current connection's `connected()`: it stays true after the application's own
// stop (`clientStopping`) until the next login, the connecting time-out, `terminate` or the end of
// the session (`clientStopped`) releases the connection.
//
// Every failure also writes one line of its own to the log: the stage and the cause in words (the
// binding's FailureReason), beside the lines the application always wrote.
// After `terminate` nothing starts any more: no registration, no login, no timer.
//
// Nothing secret is logged: no password, token, stop address or opened URL.
// Threads: main thread only (every entry point, every timer and delayed call). No lock.

#include <json/value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/AppConfiguration.h"
#include "app/session/OpenedUrl.h"
#include "app/session/ReconnectWait.h"
#include "binding/TesseraBrokerDelegate.h"
#include "binding/TesseraConnectionDelegate.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/AlertView.h"

class SessionHost;
class TesseraBroker;
class TesseraConnection;
class TesseraViewController;

namespace farview::device {
class Application;
}
namespace farview::app {
class ApplicationSettings;
}

class SessionControl : public std::enable_shared_from_this<SessionControl>,
                       public TesseraBrokerDelegate,
                       public TesseraConnectionDelegate,
                       public farview::device::AlertViewDelegate {
 public:
  // State the owner may keep in its own fields (the main screen's controller does): the four timers,
  // the "Login Via" value of the last login and the page pending for the next login. Without one the
  // control keeps its own.
  struct Slots {
    std::shared_ptr<farview::device::Timer> connectingTimer;
    std::shared_ptr<farview::device::Timer> firstPageTimer;
    std::shared_ptr<farview::device::Timer> serverAliveTimer;
    std::shared_ptr<farview::device::Timer> clientInactiveTimer;
    std::string loginUsing;
    std::optional<std::string> openUrl;
  };

  struct Context {
    farview::device::Application& application;
    farview::app::ApplicationSettings& settings;
    std::shared_ptr<TesseraViewController> viewController;
    AppConfiguration configuration;
    SessionHost& host;
    std::function<void(const std::string&)> log;
    // Microseconds of the engine's monotonic clock (the inactivity check); tests may replace it.
    std::function<std::uint64_t()> steadyNow;
    // Where the state above lives; outlives the control. Null: inside the control.
    Slots* slots = nullptr;
    // After a displayed frame, a server silent this long is taken for dead (seconds).
    double serverSilenceSeconds = 10.0;
  };

  static std::shared_ptr<SessionControl> make(Context context);
  ~SessionControl() override;
  SessionControl(const SessionControl&) = delete;
  SessionControl& operator=(const SessionControl&) = delete;

  // Registration and login.
  void registerDevice();
  void login();
  void settingsSave();
  // Forgets the account and group of the current login, so that the next settings save logs in again.
  void forgetLogin() {
    m_loginUser.reset();
    m_loginGroup.reset();
  }
  // The user's disconnect button: "stop" to the server, then the application's own stop.
  void disconnect();
  // The server's disconnect message: the application's own stop, no login afterwards, no "stop".
  void serverDisconnect();
  void clientStopping();
  // The session client stopped by itself (its stopped notification).
  void clientStopped();

  // Life cycle.
  void beginAudioInterruption();
  void endAudioInterruption();
  void becomeInactive();
  void becomeActive();
  void enterBackground();
  // startRender: whether the host's view may render again (no modal screen is up).
  void enterForeground();
  void terminate();
  void viewDidAppear();
  void viewDidDisappear();

  // A URL opened into the application (its text as given).
  void handleUrl(const std::string& url);

  // A new page arrived while the list held `pagesBefore` pages: true when it is the session's first
  // (the first-page timer stopped, status 3 shown, rendering started).
  bool newPageArrived(int pagesBefore);

  // Sends a text command to the running session (dropped when none runs).
  void sendCommand(const std::string& command);

  // The four timers' firings (the main screen's timer methods forward here).
  void connectingTimeout();
  void firstPageTimeout();
  void serverIsAlive();
  void clientIsInactive();

  // State, for the screen and for tests.
  bool connected() const;
  const std::shared_ptr<TesseraBroker>& broker() const { return m_broker; }
  const std::shared_ptr<TesseraConnection>& connection() const { return m_connection; }
  const std::optional<std::string>& openUrl() const { return m_openUrl; }
  farview::device::Timer* connectingTimer() const { return m_connectingTimer.get(); }
  farview::device::Timer* firstPageTimer() const { return m_firstPageTimer.get(); }
  farview::device::Timer* serverAliveTimer() const { return m_serverAliveTimer.get(); }
  farview::device::Timer* clientInactiveTimer() const { return m_clientInactiveTimer.get(); }
  bool clientStoppingFlag() const { return m_clientStopping; }
  bool serverDisconnectFlag() const { return m_serverDisconnect; }
  bool applicationActive() const { return m_applicationActive; }
  bool reconnectAfterActive() const { return m_reconnectAfterActive; }
  bool terminated() const { return m_terminated; }
  const std::string& loginUsing() const { return m_loginUsing; }
  const std::optional<std::string>& loginUser() const { return m_loginUser; }
  const std::optional<std::string>& loginGroup() const { return m_loginGroup; }
  farview::device::AlertView* connectionFailureAlert() const { return m_connectionFailureAlert.get(); }

  // TesseraBrokerDelegate
  void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) override;
  void tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) override;
  // TesseraConnectionDelegate
  void tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) override;
  void tesseraConnectionDidFail(TesseraConnection& connection, int error, const Json::Value& response) override;
  void tesseraConnectionDidDisconnect(TesseraConnection& connection) override {}
  // AlertViewDelegate: the registration alert's "Retry".
  void alertViewClickedButtonAtIndex(farview::device::AlertView& alert, int index) override;

 private:
  using TimerPtr = std::shared_ptr<farview::device::Timer>;
  class CredentialAlert;

  explicit SessionControl(Context context);

  void log(const std::string& line) const;
  void saveFlag(const std::string& name, bool value);
  std::string setting(const std::string& name) const;
  // Starting a timer stops the one it replaces.
  void startTimer(TimerPtr& timer, double seconds, bool repeats, void (SessionControl::*fire)());
  static void stopTimer(TimerPtr& timer);
  // Runs `call` on the main loop after `delay`, never inside the current callback.
  void later(std::chrono::steady_clock::duration delay, void (SessionControl::*call)());
  void releaseConnection();
  std::shared_ptr<farview::device::AlertView> alert(std::optional<std::string> title, const std::string& message,
                                                    bool withDelegate, const std::string& button);
  bool sessionRuns() const;
  // webAddress: the rest of a page link the running session can open at once, else null.
  void goOnWithOpenedUrl(const std::string* webAddress);
  void acceptCredentials(const OpenedUrl& url);

  Context m_context;
  farview::device::MainLoop& m_loop;
  Slots m_ownSlots;
  Slots& m_slots;  // m_ownSlots or the owner's
  TimerPtr& m_connectingTimer = m_slots.connectingTimer;
  TimerPtr& m_firstPageTimer = m_slots.firstPageTimer;
  TimerPtr& m_serverAliveTimer = m_slots.serverAliveTimer;
  TimerPtr& m_clientInactiveTimer = m_slots.clientInactiveTimer;
  std::string& m_loginUsing = m_slots.loginUsing;
  std::optional<std::string>& m_openUrl = m_slots.openUrl;

  std::shared_ptr<TesseraBroker> m_broker;
  std::shared_ptr<TesseraConnection> m_connection;
  std::vector<TimerPtr> m_delayedCalls;  // invalidated when the control goes
  bool m_clientStopping = false;
  bool m_serverDisconnect = false;
  bool m_applicationActive = false;
  bool m_reconnectAfterActive = false;
  bool m_terminated = false;  // set by terminate, for good
  std::optional<std::string> m_loginUser;
  std::optional<std::string> m_loginGroup;
  std::optional<farview::device::MainLoop::Clock::time_point> m_connectionStart;
  std::shared_ptr<farview::device::AlertView> m_connectionFailureAlert;
  std::weak_ptr<farview::device::AlertView> m_registerFailureAlert;
  std::vector<std::shared_ptr<CredentialAlert>> m_credentialAlerts;
  ReconnectWait m_reconnectWait;
};
