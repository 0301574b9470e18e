// The main screen in a live session against the reference service over TLS, driven as a person
// would through the input driver: what the server asks for on request (the keyboard, alerts, addresses,
// a photo) acts on the screen and the person's answers reach the server.

#include <gtest/gtest.h>

#include "app/pages/PageListController.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientViewController.h"
#include "binding/ImageProvider.h"
#include "device/canvas/Image.h"
#include "device/ui/AlertView.h"
#include "device/ui/ImagePicker.h"
#include "device/ui/InputDriver.h"
#include "device/ui/TextView.h"
#include "device/ui/Window.h"
#include "tests/app-session/SessionRig.h"

namespace farview::test {
namespace {

using Strings = std::vector<std::string>;

class ClientScreenSession : public SessionFixture {
 protected:
  // The service scripted by `scenario` and the main screen for it, shown.
  void makeScreen(const Json::Value& scenario) {
    startService(scenario);
    ClientViewControllerContext context;
    context.application = application.get();
    context.bundle = &settingsRig->bundle();
    context.configuration = configuration;
    context.settingsContext = settingsRig->context();
    context.settingsFiles = settingsRig->files();
    context.log = [this](const std::string& line) { logLines.push_back(line); };
    screen = ClientViewController::create(std::move(context));
    application->window().setRootViewController(screen);
    screen->view();
    driver = std::make_unique<device::InputDriver>(*application);
  }

  void TearDown() override {
    if (screen) screen->terminate();
    driver.reset();
    application->window().setRootViewController(nullptr);
    screen.reset();
    SessionFixture::TearDown();
  }

  // Registers, logs in by device 0.01 s later and waits for the browser.
  void launch() {
    ASSERT_TRUE(runUntil([&] { return screen->statusTextView()->textUtf8() == "Connecting to service"; }));
    advance(0.01);
    ASSERT_NE(screen->connection(), nullptr);
    ASSERT_TRUE(runUntil([&] { return screen->statusTextView()->textUtf8() == "Launching Browser"; }));
  }

  // The session server's decoded client messages of one type.
  std::vector<Json::Value> messages(const std::string& type) const {
    std::vector<Json::Value> found;
    for (const Json::Value& event : service->events("message")) {
      if (event["type"].asString() == type) found.push_back(event);
    }
    return found;
  }

  // Texts that must appear nowhere (checked at the end with the other secrets).
  void expectNotLogged(const Strings& texts) {
    for (const std::string& text : texts) secrets.push_back(text);
  }

  std::shared_ptr<ClientViewController> screen;
  std::unique_ptr<device::InputDriver> driver;
};

Json::Value scripted(const char* kind, const std::string& field = "", const std::string& value = "") {
  Json::Value message;
  message["kind"] = kind;
  if (!field.empty()) message[field] = value;
  return message;
}

// Server messages on request in a live session act on the screen, and the person answers through it:
// the keyboard the server asks for takes typed text, alerts open only their own address, only web
// addresses open, and the photo the server asks for arrives as the upload file.
TEST_F(ClientScreenSession, ServerRequestsActOnTheScreenAndThePersonAnswersThroughIt) {
  Json::Value session;
  Json::Value& requests = session["stream"]["answers"]["search requests"];
  Json::Value plain = scripted("a", "title", "Notice");
  plain["text"] = "Nothing to open";
  requests.append(plain);
  Json::Value offer = scripted("a", "title", "Offer");
  offer["text"] = "See it";
  offer["address"] = "https://offer.example/";
  requests.append(offer);
  requests.append(scripted("u", "address", "javascript:alert(1)"));
  requests.append(scripted("u", "address", "https://open.example/"));
  session["stream"]["answers"]["search keys"].append(scripted("k"));
  session["stream"]["answers"]["search photo"].append(scripted("m"));
  Json::Value scenario;
  scenario["sessions"].append(session);
  makeScreen(scenario);
  launch();
  ASSERT_TRUE(runUntil([&] { return !screen->pageListController()->pages().empty(); })) << [&] {
    std::string all;
    for (const auto& l : logLines) all += l + "\n";
    for (const auto& e : service->log()) all += e["event"].asString() + " " + e["type"].asString() + " " + e["text"].asString() + e["detail"].asString() + "\n";
    return all;
  }();
  const auto search = [&](const std::string& words) {
    if (screen->addressBarHidden()) screen->toggleAddressBar();
    advance(1.1);
    driver->tap(*screen->searchBar());
    ASSERT_TRUE(driver->type(words));
    ASSERT_TRUE(driver->pressReturn());
    advance(1.1);
  };

  search("requests");
  ASSERT_TRUE(runUntil([&] { return application->visibleAlerts().size() == 2 && application->openedUrls().size() == 1; }));
  advance(0.5);
  EXPECT_EQ(application->openedUrls(), (Strings{"https://open.example/"}));
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "Not opening an address of the scheme \"javascript\""),
            logLines.end());
  std::vector<device::AlertView*> alerts = application->visibleAlerts();
  EXPECT_EQ(alerts[0]->title(), "Notice");
  ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
  EXPECT_EQ(alerts[1]->title(), "Offer");
  ASSERT_EQ(alerts[1]->numberOfButtons(), 2);
  driver->tap(*alerts[1]->buttonView(1));  // "Open"
  driver->tap(*alerts[0]->buttonView(0));  // "Dismiss"
  EXPECT_EQ(application->openedUrls(), (Strings{"https://open.example/", "https://offer.example/"}));
  EXPECT_TRUE(application->visibleAlerts().empty());

  // The keyboard the server opens takes what is typed.
  search("keys");
  ASSERT_TRUE(runUntil([&] { return screen->remote_view_controller()->keyboardActive(); }));
  advance(0.5);
  const std::size_t characters = messages("u").size();
  ASSERT_TRUE(driver->type("\xc3\xbc"));
  ASSERT_TRUE(runUntil([&] { return messages("u").size() > characters; }));
  EXPECT_EQ(messages("u").back()["character"].asUInt(), 0xFCu);

  // The photo the server asks for: the picker, then the upload, decoded at the server.
  search("photo");
  device::ImagePicker* picker = nullptr;
  ASSERT_TRUE(runUntil([&] {
    picker = dynamic_cast<device::ImagePicker*>(screen->remote_view_controller()->presentedViewController());
    return picker != nullptr;
  }));
  device::RgbaImage pixels(40, 30);
  picker->pick(device::Image::fromRgba(pixels));
  const Json::Value upload = service->waitForEvent("upload");
  EXPECT_EQ(upload["name"].asString(), ImageProvider::UPLOAD_FILE_NAME);
  EXPECT_EQ(upload["format"].asString(), "jpeg");
  EXPECT_EQ(upload["width"].asInt(), 40);
  EXPECT_EQ(upload["height"].asInt(), 30);
  EXPECT_EQ(upload["size"], upload["declared_size"]);
  expectNotLogged({"\xc3\xbc"});
}


}  // namespace
}  // namespace farview::test
