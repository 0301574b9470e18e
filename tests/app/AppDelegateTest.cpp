// The application delegate's launch and the process entry's SIGPIPE rule; server messages that reach
// the main screen before any session (alerts, addresses to open, the clipboard).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "app/delegate/AppDelegate.h"
#include "app/delegate/AppFunctions.h"
#include "app/delegate/ApplicationMain.h"
#include "app/screen/ClientViewController.h"
#include "device/crash/CrashReportService.h"
#include "device/crash/CrashReporter.h"
#include "device/net/HttpsClient.h"
#include "device/tracking/InstallTracker.h"
#include "device/ui/AlertView.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Pasteboard.h"
#include "device/ui/Window.h"
#include "tests/app/SettingsRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace {

constexpr const char* kTrackingId = "12345678-9abc-def0-1234-56789abcdef0";
constexpr const char* kTrackingKey = "AbCdEfGhIj0123456789";

// The socketpair gives a connected socket whose other end is closed at once. The write below would
// raise SIGPIPE, whose default action ends the process, unless ignoreBrokenPipes took effect.
TEST(ApplicationMain, AWriteToAClosedSocketFailsInsteadOfEndingTheProcess) {
  // ignoreBrokenPipes returns whether the rule was put in place; the test stops here if it was
  // not.
  ASSERT_TRUE(ignoreBrokenPipes());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  close(pair[1]);
  EXPECT_EQ(write(pair[0], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pair[0]);
}

class AppDelegateTest : public testing::Test {
 protected:
  // The loop runs on a virtual clock. Each test gets a fresh application and a controller wired to
  // it, to the rig's bundle and settings, and to a log that only appends to logLines.
  AppDelegateTest() : loop(farview::device::MainLoop::ClockMode::Virtual), application(loop, {}) {
    ClientViewControllerContext context;
    context.application = &application;
    context.bundle = &settingsRig.bundle();
    context.settingsContext = settingsRig.context();
    context.settingsFiles = settingsRig.files();
    // The lambda captures this. logLines is declared after controller but is constructed before
    // this body runs, so every line the controller logs lands there for the tests to inspect.
    context.log = [this](const std::string& line) { logLines.push_back(line); };
    controller = ClientViewController::create(std::move(context));
  }
  // The window drops the controller in the destructor body, which runs while application still
  // exists and before the controller member is destroyed.
  ~AppDelegateTest() override { application.window().setRootViewController(nullptr); }

  // Declared first, so it is constructed before, and destroyed after, the application and
  // controller that point into its bundle.
  farview::test::SettingsRig settingsRig{farview::test::SettingsRig::projectResources()};
  farview::device::MainLoop loop;
  farview::device::Application application;
  std::shared_ptr<ClientViewController> controller;
  std::vector<std::string> logLines;
};

TEST_F(AppDelegateTest, LaunchSendsAPendingCrashReportRecordsOneTrackingCallAndShowsTheMainScreen) {
  const farview::test::CertSet& certs = farview::test::testCertificates();
  // A separate HTTPS server using the good test certificate records an event for each upload and
  // request, so the test can check what reached it.
  farview::test::PeerProcess peer("https_server.py", {"--serve", "crash", certs.leafCert(farview::test::CertKind::Good),
                                                      certs.leafKey(farview::test::CertKind::Good)});
  farview::test::ScratchDir data;
  const std::string report = "farview crash report\n";
  // One reporter writes a pending report and is destroyed at once. The second, over the same
  // folder, finds that report as if an earlier run had crashed.
  farview::device::CrashReporter(data.path() / "Crash").writePendingReport(report.data(), report.size());
  farview::device::CrashReporter reporter(data.path() / "Crash");
  farview::device::HttpsClient https{farview::device::HttpsClient::Settings{certs.caCert}};
  farview::device::CrashReportService crashReports(reporter, https,
                                                   "https://127.0.0.1:" + std::to_string(peer.port()) + "/upload/200");
  farview::device::InstallTracker tracker(farview::device::InstallTracker::journalIn(data.path()));

  AppConfiguration configuration;
  configuration.crashReportIdentifier = "0123456789abcdef0123456789abcdef";
  configuration.installTrackingIdentifier = kTrackingId;
  configuration.installTrackingKey = kTrackingKey;
  // The third client is left null, so the delegate is given crash reports and install tracking
  // only.
  auto delegate =
      std::make_shared<AppDelegate>(controller, configuration, AppDelegate::Clients{&crashReports, &tracker, nullptr});
  application.setDelegate(delegate);
  // launch starts the crash report service with the configuration's identifier and sends the
  // pending report. It also records exactly one tracking call with the identifier and key, and
  // puts the controller on screen as root with its view loaded.
  ASSERT_TRUE(application.launch());

  EXPECT_TRUE(crashReports.started());
  EXPECT_TRUE(crashReports.sendsAutomatically());
  EXPECT_EQ(crashReports.identifier(), configuration.crashReportIdentifier);
  EXPECT_TRUE(crashReports.previousRunCrashed());
  EXPECT_FALSE(peer.waitForEvent("upload").isNull());  // the pending report went out
  const auto records = tracker.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].identifier, kTrackingId);
  EXPECT_TRUE(records[0].keyGiven);
  EXPECT_EQ(mainController(), controller);
  EXPECT_EQ(application.window().rootViewController().get(), controller.get());
  EXPECT_TRUE(controller->isViewLoaded());
  // Every URL is accepted; termination before any login fetches nothing.
  EXPECT_TRUE(application.openUrlIntoApplication("farview://anything"));
  application.terminate();
  // Over the whole launch and termination the server saw one request: the upload.
  EXPECT_EQ(peer.events("request").size(), 1u);
}

TEST_F(AppDelegateTest, ServerAlertsOpenTheirOwnAddressAndOnlyWebMailAndPhoneOpen) {
  controller->view();
  // The s suffix keeps the embedded NULs, each of which ends a field of a message. The first byte
  // chooses the kind: 'a' is an alert with title, text and address; 'u' is an address to open; 'p'
  // is text for the clipboard.
  const auto message = [](const std::string& bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); };
  using namespace std::string_literals;
  // The engine's own audio alert: one "Dismiss", no address.
  controller->serverMessage(message("aAudio Problem\0Unable to start audio for this browsing session.\0\0"s));
  // An empty address field gives a single Dismiss button and leaves alertURL empty.
  auto alerts = application.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Audio Problem");
  ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Dismiss");
  EXPECT_FALSE(controller->alertURL().has_value());
  alerts[0]->dismissWithClickedButtonIndex(0, false);

  controller->serverMessage(message("aOne\0first\0https://one.example/\0"s));
  controller->serverMessage(message("aTwo\0second\0mailto:two@x.example\0"s));
  // alertURL holds only the latest alert's address, but each alert keeps its own. The taps below
  // cancel the second alert and open the first's address.
  EXPECT_EQ(controller->alertURL(), "mailto:two@x.example");
  alerts = application.visibleAlerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Open");
  farview::device::InputDriver driver(application);
  driver.tap(*alerts[1]->buttonView(0));  // "Cancel" on the second forgets its address only
  driver.tap(*alerts[0]->buttonView(1));  // "Open" on the first opens the first's
  EXPECT_EQ(application.openedUrls(), (std::vector<std::string>{"https://one.example/"}));
  EXPECT_FALSE(controller->alertURL().has_value());

  // Only the web, mail and phone schemes open, so of these five only tel: does. The others are
  // logged by scheme alone, and no log line carries the rest of the address.
  for (const std::string& address :
       {"file:///etc/passwd"s, "javascript:alert(1)"s, "farview://account://a:b"s, "data:text/html,x"s, "tel:+4912"s}) {
    controller->serverMessage(message("u" + address + "\0"s));
  }
  EXPECT_EQ(application.openedUrls(), (std::vector<std::string>{"https://one.example/", "tel:+4912"}));
  for (const char* scheme : {"file", "javascript", "farview", "data"}) {
    EXPECT_NE(std::find(logLines.begin(), logLines.end(),
                        std::string("Not opening an address of the scheme \"") + scheme + "\""),
              logLines.end());
  }
  for (const std::string& line : logLines) EXPECT_EQ(line.find("passwd"), std::string::npos) << line;

  controller->serverMessage(message("pcopied text\0"s));
  EXPECT_EQ(farview::device::Pasteboard::general().string(), "copied text");
  // Malformed messages change nothing.
  controller->serverMessage(message("pno end"));
  controller->serverMessage(message("u"));
  EXPECT_EQ(farview::device::Pasteboard::general().string(), "copied text");
  EXPECT_EQ(application.openedUrls().size(), 2u);
}

}  // namespace
