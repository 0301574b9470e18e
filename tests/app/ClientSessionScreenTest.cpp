// The main screen's session control against the reference service over TLS: launch, registration, the
// device's login and the status line, as the screen shows them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/delegate/AppFunctions.h"
#include "app/pages/PageListController.h"
#include "app/screen/ClientViewController.h"
#include "app/session/StopAddress.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "device/ui/Button.h"
#include "device/ui/TextView.h"
#include "device/ui/Window.h"
#include "tests/app/ClientScreenRig.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

// The key and secret go both into the environment, for the service started afterwards, and into
// the screen's configuration, so both sides use the same pair.
constexpr const char* kKey = "screen-session-key";
constexpr const char* kSecret = "screen-session-secret-0123456789";

class ClientSessionScreen : public ClientScreenFixture {
 protected:
  // The screen again, now with the service's address and the product's key and secret.
  void makeServiceScreen() {
    // The variables are set before the service is started; the overwrite flag 1 replaces any value
    // an earlier test left in this process.
    setenv("FARVIEW_PRODUCT_KEY", kKey, 1);
    setenv("FARVIEW_PRODUCT_SECRET", kSecret, 1);
    addSecret(kSecret);
    // The service keeps its state in this fixture's own scratch directory and serves with the test
    // certificates and the media folder.
    service = std::make_unique<PeerProcess>("reference_service.py",
                                            std::vector<std::string>{"--state", state.path().string(), "--certs",
                                                                     testCertificates().dir, "--media", mediaFolder()});
    // The window drops the fixture's current screen as its root before that screen is reset, so
    // the window never has a released controller as its root.
    app->window().setRootViewController(nullptr);
    screen.reset();
    ClientViewControllerContext context;
    context.application = app.get();
    context.bundle = &settingsRig->bundle();
    context.configuration.productKey = kKey;
    context.configuration.productSecret = kSecret;
    // The screen reaches the service on localhost at whatever port the started process reports.
    context.configuration.serviceBaseAddress = "https://localhost:" + std::to_string(service->port());
    context.settingsContext = settingsRig->context();
    context.settingsFiles = settingsRig->files();
    // Every log line the screen writes is collected in logLines, which the message test below
    // searches for exact lines.
    context.log = [this](const std::string& line) { logLines.push_back(line); };
    screen = ClientViewController::create(context);
    // As the launch does: the session's callbacks reach the main controller through the app_ functions.
    setMainController(screen);
    app->window().setRootViewController(screen);
    // The view is requested only once the controller is both the main controller and the window's
    // root.
    screen->view();
  }

  // The directory passed to the service as --state.
  ScratchDir state;
  std::unique_ptr<PeerProcess> service;
};

TEST_F(ClientSessionScreen, LaunchRegistersAndLogsInByDeviceWithTheStatusLine) {
  makeServiceScreen();
  std::vector<std::string> texts;
  // A status text is recorded only when it differs from the last one, so texts is the sequence of
  // distinct status lines: seeing "A", "A", "B" leaves {"A", "B"}.
  const auto seen = [&] {
    const std::string text = screen->statusTextView()->textUtf8();
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  };
  seen();
  // The first wait ends once a broker exists and reports the device registered.
  ASSERT_TRUE(runMainUntil([&] {
    seen();
    return screen->broker() != nullptr && screen->broker()->isDeviceRegistered();
  }));
  ASSERT_TRUE(runMainUntil([&] {
    seen();
    return texts.back() == "Connecting to service";
  }));
  EXPECT_EQ(screen->connection(), nullptr);  // the login comes 0.01 s later
  // Moving the virtual clock by exactly that delay fires the login, so the connection exists
  // without running the loop again.
  advance(0.01);
  ASSERT_NE(screen->connection(), nullptr);
  ASSERT_TRUE(runMainUntil([&] {
    seen();
    return texts.back() == "Launching Browser";
  }));
  EXPECT_EQ(texts.back(), "Launching Browser");
  EXPECT_TRUE(screen->loginButton()->isHidden());
  EXPECT_TRUE(screen->connected());
  EXPECT_EQ(screen->settings()->getSetting("Logged In"), "True");
  // waitFor yields a null value when no matching event arrives, so a non-null result means the
  // service received the "go" text as a type "c" message.
  EXPECT_FALSE(service
                   ->waitFor([](const Json::Value& e) {
                     return e["event"].asString() == "message" && e["type"].asString() == "c" &&
                            e["text"].asString() == "go https://www.example.com/";
                   })
                   .isNull());
  // Each /run request's params are name and value pairs; no name may be "email", so the login went
  // by the device.
  for (const Json::Value& request : service->events("request")) {
    if (request["path"].asString() != "/run") continue;
    for (const Json::Value& pair : request["params"]) EXPECT_NE(pair[0].asString(), "email");  // the device alone
  }
  // The disconnect button: "stop" at the server, no new login.
  screen->disconnect();
  // The status line and the login button change as soon as disconnect returns, with no loop run in
  // between.
  EXPECT_EQ(screen->statusTextView()->textUtf8(), "Disconnected from service");
  EXPECT_FALSE(screen->loginButton()->isHidden());
  EXPECT_FALSE(service
                   ->waitFor([](const Json::Value& e) {
                     return e["event"].asString() == "message" && e["type"].asString() == "c" &&
                            e["text"].asString() == "stop";
                   })
                   .isNull());
  // Termination fetches the last login's stop address, also after its session ended.
  screen->terminate();
  // The app_ function is called here directly.
  app_send_stop_url();
  EXPECT_FALSE(service->waitForEvent("stop_address").isNull());
  ASSERT_TRUE(StopAddress::stored().has_value());
  addSecret(*StopAddress::stored());
}

// The string's size decides the copy, so NULs embedded by the s literals stay in the message.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Four bytes, most significant first: be32(1024) gives 0x00 0x00 0x04 0x00.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

using ClientScreenMessages = ClientScreenFixture;

// This test uses the fixture's screen as it is, without starting the service.
TEST_F(ClientScreenMessages, PageMessagesReachThePageListAndTheViewport) {
  using namespace std::string_literals;
  PageListController& list = *screen->pageListController();
  list.createPages();
  // An "n" message is four big-endian 32-bit values followed by a NUL-terminated name; the log
  // line joins the name and the new page's index with ':'.
  screen->serverMessage(bytes("n" + be32(0) + be32(0) + be32(1024) + be32(768) + "first\0"s));
  screen->serverMessage(bytes("n" + be32(0) + be32(0) + be32(0) + be32(0) + "\0"s));  // no size: still appended
  ASSERT_EQ(list.pages().size(), 2u);
  EXPECT_EQ(list.pages()[1]->name(), "");
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "New window with name first:0"), logLines.end());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "New window with name :1"), logLines.end());

  // An "r" message is one index byte, here page 1, followed by the new name.
  screen->serverMessage(bytes("r\x01renamed\0"s));
  EXPECT_EQ(list.pages()[1]->name(), "renamed");
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "page renamed to renamed"), logLines.end());

  // The remote view's width is read first, since the expected scale is derived from it.
  const float viewWidth = static_cast<float>(screen->remoteView()->bounds().width());
  // A "v" message is a page index byte, then x, y and width; the scale becomes view width divided
  // by width, so a 320-point view and 640 give 0.5.
  screen->serverMessage(bytes("v\x00"s + be32(10) + be32(20) + be32(640)));
  TesseraPageInfo& first = *list.pages()[0];
  EXPECT_FLOAT_EQ(first.srcX(), 10);
  EXPECT_FLOAT_EQ(first.srcY(), 20);
  EXPECT_FLOAT_EQ(first.srcWidth(), 640);
  EXPECT_FLOAT_EQ(first.scale(), viewWidth / 640);
  EXPECT_FLOAT_EQ(first.srcHeight(), 0);  // no attached connection: a host height of 0
  // A zero width, an index past the list and one of 128 to 255 change nothing.
  for (const std::string& message : {"v\x00"s + be32(1) + be32(1) + be32(0), "v\x02" + be32(1) + be32(1) + be32(5),
                                     "v\xC8" + be32(1) + be32(1) + be32(5)}) {
    screen->serverMessage(bytes(message));
    EXPECT_FLOAT_EQ(first.srcWidth(), 640);
  }

  screen->serverMessage(bytes("c\xFF"s));  // -1: no page
  EXPECT_EQ(list.pages().size(), 2u);
  // Closing page 0 leaves the renamed page first, at index 0.
  screen->serverMessage(bytes("c\x00"s));
  ASSERT_EQ(list.pages().size(), 1u);
  EXPECT_EQ(list.pages()[0]->name(), "renamed");
}
}  // namespace
}  // namespace farview::test
