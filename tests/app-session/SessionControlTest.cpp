// The session control against the reference service over TLS: registration, logins by account, group
// and device, broker failures as alerts and statuses, the timers on the virtual clock, the stops and
// reconnects, opened URLs and the stop address. No secret reaches the log (checked after every test).

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "app/session/InactivityCheck.h"
#include "app/session/StopAddress.h"
#include "binding/TesseraConnection.h"
#include "device/ui/AlertView.h"
#include "engine/platform/SteadyClock.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"
#include "tests/app-session/SessionRig.h"
#include "tests/support/ThreadProbe.h"

namespace farview::test {
namespace {

Json::Value reply(int status, Json::Value json = Json::Value()) {
  Json::Value r;
  r["status"] = status;
  if (!json.isNull()) r["json"] = json;
  return r;
}

Json::Value sessionReply() {
  Json::Value r;
  r["session"] = true;
  return r;
}

Json::Value failed(const std::string& detail, const std::string& message) {
  Json::Value json;
  json["status"] = "failed";
  json["detail"] = detail;
  json["message"] = message;
  return json;
}

using SessionControlTest = SessionFixture;

TEST_F(SessionControlTest, LaunchRegistersLogsInByDeviceAndBrowsesFromTheFirstPage) {
  start();
  loginAndBrowse();
  EXPECT_EQ(host.statuses, (std::vector<int>{-1, 1, 1, 2, 3}));
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(param(runs[0], "email"), "");  // a device login carries no credentials
  EXPECT_EQ(param(runs[0], "password"), "");
  EXPECT_EQ(param(runs[0], "reconnect"), "true");
  EXPECT_TRUE(waitForCommand("go https://www.example.com/"));
  EXPECT_TRUE(logged("Login completed"));
  EXPECT_EQ(settings->getSetting("Logged In"), "True");
  EXPECT_EQ(settings->getSetting("LoggedInLastTime"), "True");
  EXPECT_EQ(settings->getSetting("LoggedInBefore"), "True");
  EXPECT_EQ(control->firstPageTimer(), nullptr);
  ASSERT_TRUE(control->serverAliveTimer() != nullptr);
  EXPECT_EQ(viewController->tesseraConnection(), control->connection());
  ASSERT_TRUE(StopAddress::stored().has_value());
  EXPECT_NE(StopAddress::stored()->find("/stop"), std::string::npos);
}

TEST_F(SessionControlTest, CredentialsFollowLoginVia) {
  Json::Value scenario;
  scenario["run"].append(reply(200, failed("no session", "")));
  start(scenario);
  struct Case {
    std::string loginVia, email, password, groupId, groupPassword;
    std::string sentEmail, sentPassword, sentUrl;
  };
  const std::string p = "placeholder-credential";
  for (const Case& c : {
           Case{"Account", "a@b.example", "pw 1", "", "", "a%40b.example", "pw%201", ""},
           Case{"Account", "a@b.example", "", "", "", p, p, ""},  // an empty password: the placeholder for both
           Case{"Group", "", "", "team", "s3", "", "", "farview%3A%2F%2Fgroup%3A%2F%2Fteam%3As3"},
           Case{"Group", "", "", "team", "", "", "", "farview%3A%2F%2Fgroup%3A%2F%2F" + p + "%3A" + p},
           Case{"", "a@b.example", "pw", "team", "s3", "", "", ""},  // the device alone
       }) {
    SCOPED_TRACE(c.loginVia + " " + c.email + " " + c.groupId);
    for (const auto& [name, value] : {std::pair{"Login Via", c.loginVia},
                                      {"Email", c.email},
                                      {"Password", c.password},
                                      {"Group ID", c.groupId},
                                      {"Group Password", c.groupPassword}}) {
      setSetting(name, value);
    }
    if (!c.password.empty()) secrets.push_back(c.password);
    const std::size_t before = requests("/run").size();
    if (!control->broker()) {
      registerAndLogin();
    } else {
      control->login();
    }
    ASSERT_TRUE(runUntil([&] { return lastStatus() == 4; }));
    const std::vector<Json::Value> runs = requests("/run");
    ASSERT_EQ(runs.size(), before + 1);
    EXPECT_EQ(param(runs.back(), "email"), c.sentEmail);
    EXPECT_EQ(param(runs.back(), "password"), c.sentPassword);
    EXPECT_EQ(param(runs.back(), "url"), c.sentUrl);
    topAlert()->dismissWithClickedButtonIndex(0, false);
  }
}

TEST_F(SessionControlTest, BrokerRepliesBecomeAlertsStatusesAndTheLoginScreen) {
  Json::Value bare401 = reply(401);
  bare401["challenge"] = false;
  Json::Value scenario;
  for (const Json::Value& r :
       {reply(401), bare401, reply(404), reply(404), reply(500),
        reply(200, failed("authentication", "Your trial has ended.")), reply(200, failed("capacity", ""))}) {
    scenario["run"].append(r);
  }
  start(scenario);
  struct Case {
    std::optional<std::string> title;
    std::string message;
    int status;
    int loginScreens;
  };
  const std::string generic = "Failed to connect to Farview service. Please try again.";
  const std::vector<Case> cases = {
      {"Login Failed", "Email and password combination not accepted, please check if you've entered them correctly.", 4,
       1},
      {std::nullopt, generic, 4, 0},
      {std::nullopt, generic, 4, 0},
      {std::nullopt, generic, 4, 0},
      {std::nullopt, "Your trial has ended.", 4, 1},
      {std::nullopt, generic, 4, 0},
  };
  setSetting("Login Via", "Account");
  setSetting("Email", "a@b.example");
  setSetting("Password", "secret-pw");
  secrets.push_back("secret-pw");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const int loginsBefore = host.logins;
    const std::size_t statusesBefore = host.statuses.size();
    if (i == 0) {
      registerAndLogin();
    } else {
      control->login();
    }
    ASSERT_TRUE(runUntil([&] {
      return host.statuses.size() > statusesBefore + (i == 0 ? 2 : 0) && lastStatus() >= 4 && topAlert() != nullptr;
    }));
    device::AlertView* alert = topAlert();
    EXPECT_EQ(alert->title(), c.title);
    EXPECT_EQ(alert->message(), c.message);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
    EXPECT_EQ(lastStatus(), c.status);
    EXPECT_EQ(host.logins - loginsBefore, c.loginScreens);
    EXPECT_EQ(control->connectingTimer(), nullptr);
    EXPECT_FALSE(control->loginUser().has_value());
    if (i == 2) {
      // A second failure while the alert is still up shows no second alert; the status all the same.
      const std::size_t shown = application->visibleAlerts().size();
      control->login();
      ASSERT_TRUE(runUntil([&] { return requests("/run").size() == 4u && lastStatus() == 4; }));
      ASSERT_TRUE(runUntil([&] { return control->connectingTimer() == nullptr; }));
      EXPECT_EQ(application->visibleAlerts().size(), shown);
    }
    tapAlertButton(0);
    EXPECT_EQ(topAlert(), nullptr);
  }
}

TEST_F(SessionControlTest, AFailedRegistrationOffersRetryAlone) {
  Json::Value scenario;
  scenario["register"].append(reply(500));
  scenario["register"].append(reply(200));
  start(scenario);
  control->registerDevice();
  ASSERT_TRUE(runUntil([&] { return topAlert() != nullptr; }));
  EXPECT_EQ(topAlert()->message(),
            "Failed to register device. Please make sure your internet connection is active and try again.");
  EXPECT_FALSE(topAlert()->title().has_value());
  ASSERT_EQ(topAlert()->numberOfButtons(), 1);
  EXPECT_EQ(topAlert()->buttonTitleAtIndex(0), "Retry");
  EXPECT_EQ(lastStatus(), -1);
  tapAlertButton(0);
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }));
  EXPECT_EQ(requests("/register").size(), 2u);
  advance(0.01);
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));
}

TEST_F(SessionControlTest, ConnectingTimeOutReleasesTheConnection) {
  Json::Value slow = sessionReply();
  slow["delay"] = 1.0;  // late on purpose: the time-out (virtual clock) comes first
  Json::Value scenario;
  scenario["run"].append(slow);
  start(scenario);
  registerAndLogin();
  ASSERT_TRUE(runUntil([&] { return requests("/run").size() == 1u; }));
  advance(10);
  EXPECT_EQ(control->connection(), nullptr);
  EXPECT_EQ(lastStatus(), 0);
  ASSERT_TRUE(topAlert() != nullptr);
  EXPECT_EQ(topAlert()->message(), "Failed to connect to internet. Please make sure your connection is active.");
  // The late reply reaches nobody: the next login is the one that browses.
  tapAlertButton(0);
  control->login();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));
  EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "Login completed"), 1);
}

TEST_F(SessionControlTest, NoFirstPageStopsTheSessionWithStop) {
  Json::Value session;
  session["stream"]["server_messages"] = Json::Value(Json::arrayValue);
  Json::Value scenario;
  scenario["sessions"].append(session);
  start(scenario);
  registerAndLogin();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 2; }));
  advance(19.9);
  EXPECT_EQ(lastStatus(), 2);
  advance(0.1);
  EXPECT_TRUE(logged("Stopping since no page was opened"));
  // The stream's failure line, as every stream failure has.
  EXPECT_TRUE(logged("stream: the service's browser opened no page within 20 s of the login; the session was "
                     "stopped"));
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_TRUE(waitForCommand("stop"));
  EXPECT_EQ(host.usage, (std::vector<int>{0}));
  EXPECT_EQ(settings->getSetting("Logged In"), "False");
}

TEST_F(SessionControlTest, InactivityStopsASessionWithoutSoundAndActivationStopsTheCheck) {
  Json::Value session;
  session["stream"]["audio"] = Json::Value();
  Json::Value scenario;
  scenario["sessions"].append(session);
  start(scenario);
  loginAndBrowse();
  control->becomeInactive();
  EXPECT_TRUE(waitForCommand("pause video"));
  advance(19.9);
  EXPECT_FALSE(logged("Stopping since client isn't active"));
  advance(0.1);  // no sound ever: the first check stops the session
  EXPECT_TRUE(logged("Stopping since client isn't active"));
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_EQ(control->clientInactiveTimer(), nullptr);
  // A check left running by an inactivity while connected never stops a later session.
  control->login();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3 && requests("/run").size() == 2u; }));
  control->becomeInactive();
  control->becomeActive();
  EXPECT_EQ(control->clientInactiveTimer(), nullptr);
  EXPECT_TRUE(waitForCommand("pause none"));
  advance(20);
  EXPECT_EQ(lastStatus(), 3);
}

TEST_F(SessionControlTest, AResetLogsInAgainWhenActiveWithAGrowingWait) {
  Json::Value session;
  session["stream"]["drop_after"] = 1.0;
  Json::Value scenario;
  scenario["sessions"].append(session);
  start(scenario);
  control->becomeActive();
  loginAndBrowse();
  ASSERT_TRUE(runUntil([&] { return stops == 1; }));
  EXPECT_TRUE(logged("Stopping because client thread has error"));
  EXPECT_TRUE(logged("Client stopped"));
  EXPECT_EQ(control->connection(), nullptr);
  EXPECT_EQ(requests("/run").size(), 1u);
  advance(0.01);  // a short session: the first wait
  ASSERT_TRUE(runUntil([&] { return requests("/run").size() == 2u && lastStatus() == 3; }));
  ASSERT_TRUE(runUntil([&] { return stops == 2; }));
  advance(0.01);
  EXPECT_EQ(requests("/run").size(), 2u);  // twice as long now
  advance(0.01);
  ASSERT_TRUE(runUntil([&] { return requests("/run").size() == 3u; }));
  // Inactive: the next activation logs in.
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));
  control->becomeInactive();
  ASSERT_TRUE(runUntil([&] { return stops == 3; }));
  advance(1);
  EXPECT_EQ(requests("/run").size(), 3u);
  EXPECT_TRUE(control->reconnectAfterActive());
  control->becomeActive();
  ASSERT_TRUE(runUntil([&] { return requests("/run").size() == 4u; }));
}

TEST_F(SessionControlTest, TheServersDisconnectAndTheButtonDoNotLogInAgain) {
  Json::Value session;
  Json::Value disconnect;
  disconnect["at"] = 0.5;
  disconnect["kind"] = "d";
  session["stream"]["server_messages"].append(Json::Value());
  session["stream"]["server_messages"][0]["at"] = 0.2;
  session["stream"]["server_messages"][0]["kind"] = "n";
  session["stream"]["server_messages"][0]["width"] = 320;
  session["stream"]["server_messages"][0]["height"] = 240;
  session["stream"]["server_messages"].append(disconnect);
  Json::Value plain(Json::objectValue);
  Json::Value scenario;
  scenario["sessions"].append(session);
  scenario["sessions"].append(plain);
  start(scenario);
  control->becomeActive();
  loginAndBrowse();
  ASSERT_TRUE(runUntil([&] { return logged("Stopping because server request"); }))
      << serverMessages.size() << " " << (serverMessages.empty() ? ' ' : char(serverMessages.back()[0]));
  EXPECT_EQ(lastStatus(), 0);
  advance(1);
  EXPECT_EQ(requests("/run").size(), 1u);
  // Connected stays true after the own stop: activation neither logs in nor pauses.
  control->becomeActive();
  EXPECT_EQ(requests("/run").size(), 1u);
  control->login();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3 && requests("/run").size() == 2u; }));
  control->disconnect();
  EXPECT_TRUE(waitForCommand("stop"));
  EXPECT_TRUE(logged("Stopping because user pressed disconnect"));
  advance(1);
  EXPECT_EQ(requests("/run").size(), 2u);
  const std::vector<std::string> sent = commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "stop"), 1);  // 'd' sends none
}

TEST_F(SessionControlTest, OpenedUrlsGoToTheSessionOrTheNextLogin) {
  start();
  control->becomeActive();
  // Not connected: the page goes with the login.
  control->registerDevice();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }));
  control->handleUrl("farview://http//host.example/path");
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));
  ASSERT_FALSE(requests("/run").empty());
  EXPECT_EQ(param(requests("/run")[0], "url"), "farview%3A%2F%2Fhttp%3A%2F%2Fhost.example%2Fpath");
  EXPECT_FALSE(control->openUrl().has_value());
  // While the session runs: "go" at once, nothing pending.
  control->handleUrl("farview://https://x.example/\xC3\xBC");
  EXPECT_TRUE(waitForCommand("go https://x.example/\xC3\xBC"));
  EXPECT_FALSE(control->openUrl().has_value());
  // After the own stop no session runs: the page waits for the next login.
  control->clientStopping();
  control->handleUrl("farview://https://later.example/");
  EXPECT_EQ(control->openUrl(), "farview://https://later.example/");
  EXPECT_EQ(requests("/run").size(), 1u);
}

TEST_F(SessionControlTest, ACredentialLinkIsConfirmedBeforeItIsSaved) {
  Json::Value scenario;
  scenario["stop_account"]["user"] = "new@x.example";
  scenario["stop_account"]["password"] = "p:w";
  start(scenario);
  secrets.push_back("p:w");
  secrets.push_back("p%3Aw");
  control->registerDevice();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }));
  advance(0.01);
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));

  control->handleUrl("farview://account://new%40x.example:p%3Aw");
  ASSERT_TRUE(topAlert() != nullptr);
  EXPECT_EQ(topAlert()->message(), "Log in as new@x.example?");
  EXPECT_FALSE(topAlert()->title().has_value());
  EXPECT_EQ(topAlert()->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(topAlert()->buttonTitleAtIndex(1), "Log In");
  tapAlertButton(0);  // Cancel: nothing saved, the session goes on
  EXPECT_NE(settings->getSetting("Email"), "new@x.example");
  EXPECT_EQ(lastStatus(), 3);

  control->handleUrl("farview://account://new%40x.example:p%3Aw");
  tapAlertButton(1);
  EXPECT_EQ(settings->getSetting("Email"), "new@x.example");
  EXPECT_EQ(settings->getSetting("Login Via"), "Account");
  EXPECT_TRUE(logged("Stopping session to handle url"));
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_FALSE(control->openUrl().has_value());
  // The saved file holds the e-mail, never the password.
  const std::string saved = settingsRig->savedView();
  EXPECT_NE(saved.find("new@x.example"), std::string::npos);
  EXPECT_EQ(saved.find("p:w"), std::string::npos);

  control->login();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3 && requests("/run").size() == 2u; }));
  EXPECT_EQ(param(requests("/run")[1], "email"), "new%40x.example");
  // Termination fetches the stop address of that login, with its account.
  app_send_stop_url();
  const Json::Value stop = service->waitForEvent("stop");
  EXPECT_EQ(stop["user"].asString(), "new@x.example");
  EXPECT_TRUE(stop["match"].asBool());

  // Unreadable links save nothing and start nothing.
  for (const char* link : {"farview://account://nocolon", "farview://groupaccount://g:%FF"}) {
    control->handleUrl(link);
    EXPECT_EQ(topAlert(), nullptr) << link;
  }
}

}  // namespace
}  // namespace farview::test

namespace farview::test {
namespace {

TEST_F(SessionControlTest, LifeCycleSendsThePausesAndTheOwnStopKeepsTheConnection) {
  start();
  control->becomeActive();
  loginAndBrowse();
  const auto upTo = [&](const std::string& mark) {
    control->sendCommand(mark);
    EXPECT_TRUE(waitForCommand(mark));
    return commands();
  };
  control->beginAudioInterruption();
  EXPECT_EQ(control->serverAliveTimer(), nullptr);
  control->endAudioInterruption();
  EXPECT_NE(control->serverAliveTimer(), nullptr);
  control->enterBackground();
  EXPECT_EQ(control->serverAliveTimer(), nullptr);
  control->enterForeground();
  EXPECT_NE(control->serverAliveTimer(), nullptr);
  control->viewDidDisappear();
  control->viewDidAppear();
  std::vector<std::string> sent = upTo("mark 1");
  const std::vector<std::string> pauses(std::find(sent.begin(), sent.end(), "go https://www.example.com/") + 1,
                                        sent.end() - 1);
  EXPECT_EQ(pauses, (std::vector<std::string>{"pause all", "pause none", "pause video", "pause none"}));
  // The server held back what each pause asked for, and let it go again.
  ASSERT_TRUE(runUntil([&] { return service->events("paused").size() >= 4; }));
  std::vector<std::string> held;
  for (const Json::Value& event : service->events("paused")) {
    std::string what;
    for (const Json::Value& kind : event["held"]) what += (what.empty() ? "" : "+") + kind.asString();
    held.push_back(what);
  }
  EXPECT_EQ(held, (std::vector<std::string>{"audio+video", "", "video", ""}));

  // Saving unchanged login settings keeps the session; a changed account stops it, once.
  control->settingsSave();
  EXPECT_FALSE(logged("Stopping due to new login info"));
  setSetting("Login Via", "Account");
  setSetting("Email", "someone@x.example");
  control->settingsSave();
  EXPECT_TRUE(logged("Stopping due to new login info"));
  EXPECT_EQ(lastStatus(), 0);
  control->clientStopping();
  EXPECT_EQ(host.usage, (std::vector<int>{0}));  // reported once per session
  EXPECT_TRUE(control->connected());

  // After the own stop: activation neither logs in nor pauses; a save logs but starts nothing.
  const std::size_t statuses = host.statuses.size();
  control->becomeActive();
  control->settingsSave();
  EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "Stopping due to new login info"), 2);
  EXPECT_EQ(host.statuses.size(), statuses);
  advance(1);
  EXPECT_EQ(requests("/run").size(), 1u);
}

// Termination while a session runs (after resigning active, as the application's end does): the
// session is detached from the view controller and stopped, the connection released, every timer
// stopped, and nothing starts afterwards: no login (which would find the view controller's connection
// gone), no registration, no timer firing.
TEST_F(SessionControlTest, TerminationWhileBrowsingStopsTheSessionAndStartsNothingAfterwards) {
  start();
  control->becomeActive();
  loginAndBrowse();
  control->becomeInactive();
  ASSERT_NE(control->clientInactiveTimer(), nullptr);
  control->terminate();
  EXPECT_TRUE(control->terminated());
  EXPECT_EQ(viewController->tesseraConnection(), nullptr);
  EXPECT_EQ(viewController->runningClient(), nullptr);
  EXPECT_EQ(control->connection(), nullptr);
  for (device::Timer* timer : {control->connectingTimer(), control->firstPageTimer(), control->serverAliveTimer(),
                               control->clientInactiveTimer()}) {
    EXPECT_EQ(timer, nullptr);
  }
  control->login();
  control->registerDevice();
  control->becomeActive();
  control->settingsSave();
  advance(30);
  EXPECT_EQ(requests("/run").size(), 1u);
  EXPECT_EQ(requests("/register").size(), 1u);
  EXPECT_FALSE(logged("Stopping since client isn't active"));
}

// The settings' "Log In" button forgets the current login's account before it saves, so the same
// account logs in again, where a plain save of unchanged settings keeps the session.
TEST_F(SessionControlTest, ForgettingTheLoginMakesASaveOfTheSameAccountLogInAgain) {
  start();
  setSetting("Login Via", "Account");
  setSetting("Email", "same@x.example");
  setSetting("Password", "same-pw");
  secrets.push_back("same-pw");
  loginAndBrowse();
  ASSERT_EQ(control->loginUser(), "same@x.example");
  control->settingsSave();
  EXPECT_FALSE(logged("Stopping due to new login info"));
  control->forgetLogin();
  EXPECT_FALSE(control->loginUser().has_value());
  control->settingsSave();
  EXPECT_TRUE(logged("Stopping due to new login info"));
}

TEST_F(SessionControlTest, APageAfterTheFirstPageTimeOutChangesNeitherStatusNorRendering) {
  Json::Value session;
  Json::Value page;
  page["at"] = 0.5;
  page["kind"] = "n";
  page["width"] = 320;
  page["height"] = 240;
  session["stream"]["server_messages"].append(page);
  session["after_script"] = "hold";
  Json::Value scenario;
  scenario["sessions"].append(session);
  start(scenario);
  registerAndLogin();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 2; }));
  control->newPageArrived(1);  // not the first page of the list: nothing
  EXPECT_EQ(lastStatus(), 2);
  EXPECT_NE(control->firstPageTimer(), nullptr);
  advance(20);
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_FALSE(control->newPageArrived(0));  // the timer is gone: not the session's first page
  EXPECT_EQ(lastStatus(), 0);
}

}  // namespace
}  // namespace farview::test

namespace farview::test {
namespace {

// A server that goes silent after its first frames: the server-alive check stops the session once the
// silence outlasts its bound (one second here, ten by default), and not before.
TEST_F(SessionControlTest, ASilentServerStopsTheSessionAtTheNextAliveCheck) {
  Json::Value session;
  session["stream"]["seconds"] = 1.5;  // pictures and keep-alives, then nothing (the connection stays)
  Json::Value scenario;
  scenario["sessions"].append(session);
  serverSilenceSeconds = 1.0;
  start(scenario);
  loginAndBrowse();
  ASSERT_TRUE(displayFrame());
  EXPECT_EQ(lastStatus(), 3);  // the checks while it streamed kept it
  EXPECT_GE(threadsNamed("session-receive"), 1);
  EXPECT_GE(threadsNamed("video-decode"), 1);
  EXPECT_FALSE(service->waitForEvent("stream_end").isNull());
  const std::shared_ptr<TesseraConnection> connection = control->connection();
  ASSERT_TRUE(connection != nullptr);
  ASSERT_TRUE(runUntil([&] { return !connection->alive(); }));
  EXPECT_EQ(lastStatus(), 3);  // nothing until the check runs
  advance(1);
  EXPECT_TRUE(logged("stopping client since server isn't sending frames"));
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_EQ(control->serverAliveTimer(), nullptr);
  EXPECT_EQ(settings->getSetting("Logged In"), "False");

  // The own stop keeps the connection (connected until the next login), but not its session: the
  // session client's receive thread has ended, its decoder and decoder thread are gone, its socket is
  // closed, and the server saw it close.
  EXPECT_EQ(control->connection(), connection);
  EXPECT_TRUE(control->connected());
  EXPECT_EQ(viewController->tesseraConnection(), nullptr);
  const ClientHandle client = connection->cppConnection().getClient();
  ASSERT_TRUE(client_exists(client));
  ASSERT_TRUE(runUntil([&] { return !client_is_running(client); }));
  // (Threads that a session thread starts carry its name until they name themselves.)
  ASSERT_TRUE(runUntil([&] { return threadsNamed("session-receive") == 0 && threadsNamed("video-decode") == 0; }));
  Client& stopped = Client::from(client);
  EXPECT_FALSE(stopped.connected);
  {
    std::lock_guard<std::mutex> lock(stopped.displayMutex);
    EXPECT_EQ(stopped.videoDecoder, nullptr);
  }
  EXPECT_FALSE(stopped.socket.isOpen());
  EXPECT_FALSE(service->waitForEvent("closed").isNull());
}

}  // namespace
}  // namespace farview::test

namespace farview::test {
namespace {

// Inactive with live sound (CELT, as the login asks for "OPUS"): sound keeps the session while its
// last packet is at most ten seconds old at the check.
TEST_F(SessionControlTest, InactivityWithLiveSoundKeepsTheSessionUpToTheBoundary) {
  Json::Value session;
  session["stream"]["audio_codec"] = "celt";
  Json::Value held;
  held["kind"] = "p";
  held["text"] = "sound held";
  session["stream"]["answers"]["pause all"].append(held);
  Json::Value scenario;
  scenario["sessions"].append(session);
  std::optional<std::uint64_t> gap;  // set: the check's clock stands this far after the last packet
  std::shared_ptr<TesseraConnection> connection;
  steadyNow = [&]() -> std::uint64_t {
    return gap ? connection->lastAudioPacketSteadyMicroseconds() + *gap : steadyMicroseconds();
  };
  start(scenario);
  loginAndBrowse();
  connection = control->connection();
  ASSERT_TRUE(connection != nullptr);
  ASSERT_TRUE(runUntil([&] { return connection->lastAudioPacketSteadyMicroseconds() != 0; }));
  control->becomeInactive();
  EXPECT_TRUE(waitForCommand("pause video"));
  advance(20);  // the sound is live: the first check keeps the session
  EXPECT_FALSE(logged("Stopping since client isn't active"));
  EXPECT_EQ(lastStatus(), 3);
  // The server holds its sound back; its answer comes after the last packet it sent, so the last
  // receipt stands from then on and the check's clock is set against it.
  control->sendCommand("pause all");
  const std::vector<uint8_t> answer{'p', 's', 'o', 'u', 'n', 'd', ' ', 'h', 'e', 'l', 'd', 0};
  ASSERT_TRUE(runUntil([&] { return std::find(serverMessages.begin(), serverMessages.end(), answer) != serverMessages.end(); }));
  gap = InactivityCheck::kLongestSilenceUs;
  advance(20);
  EXPECT_FALSE(logged("Stopping since client isn't active"));
  EXPECT_EQ(lastStatus(), 3);
  EXPECT_NE(control->clientInactiveTimer(), nullptr);
  gap = InactivityCheck::kLongestSilenceUs + 1;
  advance(20);
  EXPECT_TRUE(logged("Stopping since client isn't active"));
  EXPECT_EQ(lastStatus(), 0);
  EXPECT_EQ(control->clientInactiveTimer(), nullptr);
  // The stream was one the client plays: no "Audio Problem" alert came from the session.
  for (const std::vector<uint8_t>& message : serverMessages) {
    EXPECT_EQ(std::string(message.begin(), message.end()).find("Audio Problem"), std::string::npos);
  }
}

}  // namespace
}  // namespace farview::test

namespace farview::test {
namespace {

// Termination fetches the stop address of the last login, with that login's account, also after its
// session ended (the server's disconnect, sent here in answer to the first page's "go").
TEST_F(SessionControlTest, TerminationAfterTheSessionEndedStopsTheLastLoginsAccount) {
  Json::Value disconnect;
  disconnect["kind"] = "d";
  Json::Value session;
  session["stream"]["answers"]["go https://www.example.com/"].append(disconnect);
  Json::Value scenario;
  scenario["sessions"].append(session);
  scenario["stop_account"]["user"] = "last@x.example";
  scenario["stop_account"]["password"] = "last pw&=";
  start(scenario);
  for (const char* secret : {"first-pw", "last pw&=", "last%20pw%26%3D"}) secrets.push_back(secret);
  setSetting("Login Via", "Account");
  setSetting("Email", "first@x.example");
  setSetting("Password", "first-pw");
  registerAndLogin();
  ASSERT_TRUE(runUntil([&] { return logged("Stopping because server request"); }));
  setSetting("Email", "last@x.example");
  setSetting("Password", "last pw&=");
  control->login();
  ASSERT_TRUE(runUntil([&] {
    return std::count(logLines.begin(), logLines.end(), "Stopping because server request") == 2;
  }));
  EXPECT_EQ(requests("/run").size(), 2u);
  EXPECT_EQ(lastStatus(), 0);
  control->terminate();
  app_send_stop_url();
  const std::vector<Json::Value> stops = service->events("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0]["user"].asString(), "last@x.example");
  EXPECT_TRUE(stops[0]["match"].asBool());
}

}  // namespace
}  // namespace farview::test
