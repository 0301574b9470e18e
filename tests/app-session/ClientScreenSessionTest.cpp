// The main screen in a live session against the reference service over TLS, driven as a person
// would through the input driver: what the server asks for on request (the keyboard, alerts, addresses,
// a photo) acts on the screen and the person's answers reach the server.

#include <gtest/gtest.h>

#include "app/delegate/AppFunctions.h"
#include "app/pages/PageListController.h"
#include "app/screen/ClientRemoteViewController.h"
#include "app/screen/ClientViewController.h"
#include "binding/ImageProvider.h"
#include "device/canvas/Image.h"
#include "app/settings/SettingsController.h"
#include "device/ui/AlertView.h"
#include "device/ui/BarButtonItem.h"
#include "device/ui/Button.h"
#include "device/ui/NavigationController.h"
#include "device/ui/SegmentedControl.h"
#include "device/ui/TableView.h"
#include "device/ui/TextField.h"
#include "device/ui/Toolbar.h"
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
    // As the launch does: the session's callbacks reach the main controller through the app_ functions.
    setMainController(screen);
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

  // Once the session stopped, taps the login button; the broker's request of that login (null if none).
  Json::Value loginThroughTheButton() {
    const std::size_t before = requests("/run").size();
    if (!runUntil([&] { return !screen->loginButton()->isHidden(); })) return Json::Value();
    driver->tap(*screen->loginButton());
    if (!runUntil([&] { return requests("/run").size() > before; })) return Json::Value();
    return requests("/run").back();
  }

  // Taps the bar item of that title.
  void tapBarItem(const std::vector<std::shared_ptr<device::BarButtonItem>>& items, const std::string& title) {
    for (const auto& item : items) {
      if (item->title() == title && item->button() != nullptr) {
        driver->tap(*item->button());
        return;
      }
    }
    ADD_FAILURE() << "no bar item " << title;
  }

  // The control (tag 3) of the row of the named setting on the settings screen shown.
  template <typename T>
  T& settingControl(const std::string& name) {
    app::SettingsController& top = *screen->settingsController();
    const std::optional<device::IndexPath> path = top.settings()->getIndexPathForItem(top.settings()->getItemByName(name).get());
    EXPECT_TRUE(path) << name;
    device::TableViewCell* cell = top.tableView().cellForRow(path.value_or(device::IndexPath{}));
    EXPECT_NE(nullptr, cell) << name;
    T* found = cell ? dynamic_cast<T*>(cell->contentView().viewWithTag(3)) : nullptr;
    EXPECT_NE(nullptr, found) << name;
    return *found;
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
  picker->pick(device::Image::fromRgba(device::RgbaImage(40, 30)));  // the person's choice
  const Json::Value upload = service->waitForEvent("upload");
  EXPECT_EQ(upload["name"].asString(), ImageProvider::UPLOAD_FILE_NAME);
  EXPECT_EQ(upload["format"].asString(), "jpeg");
  EXPECT_EQ(upload["width"].asInt(), 40);
  EXPECT_EQ(upload["height"].asInt(), 30);
  EXPECT_EQ(upload["size"], upload["declared_size"]);
  expectNotLogged({"\xc3\xbc"});
}


// The settings screen and a group link, driven through the screen while a session runs: a saved change
// of account stops the session, the login button logs in with what was typed; a group link asks first
// and its "Log In" saves the group, stops the session and the next login goes to the group.
TEST_F(ClientScreenSession, SettingsAndAGroupLinkChangeTheNextLogin) {
  makeScreen(Json::Value(Json::objectValue));
  launch();
  ASSERT_TRUE(runUntil([&] { return screen->loginButton()->isHidden() && !screen->addressBarHidden(); }));
  expectNotLogged({"typed-pw-1", "gr0up-pw"});

  tapBarItem(screen->toolbar()->items(), "Settings");
  advance(1);
  ASSERT_EQ(screen->presentedViewController(), screen->settingsNavController());
  ASSERT_TRUE(driver->tapSegment(settingControl<device::SegmentedControl>("Login Via"), 0));
  advance(0.1);
  for (const auto& [name, text] : {std::pair{"Email", "typed@x.example"}, {"Password", "typed-pw-1"}}) {
    driver->tap(settingControl<device::TextField>(name));
    ASSERT_TRUE(settingControl<device::TextField>(name).isFirstResponder()) << name;
    ASSERT_TRUE(driver->type(text));
  }
  driver->tap(*screen->settingsController()->navigationItem().rightBarButtonItem->button());  // "Save"
  advance(1);
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "Stopping due to new login info"), logLines.end());
  const Json::Value account = loginThroughTheButton();
  EXPECT_EQ(param(account, "email"), "typed%40x.example");
  EXPECT_EQ(param(account, "password"), "typed-pw-1");
  ASSERT_TRUE(runUntil([&] { return screen->loginButton()->isHidden() && !screen->addressBarHidden(); }));

  // A group link while browsing: asked first, then saved, and the next login goes to the group.
  screen->handleURL("farview://groupaccount://team:gr0up-pw");
  ASSERT_TRUE(runUntil([&] { return !application->visibleAlerts().empty(); }));
  EXPECT_EQ(application->visibleAlerts().back()->message(), "Log in to group team?");
  ASSERT_TRUE(driver->tapAlertButton(1));  // "Log In"
  EXPECT_EQ(screen->settings()->getSetting("Login Via"), "Group");
  EXPECT_EQ(screen->settings()->getSetting("Group ID"), "team");
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "Stopping session to handle url"), logLines.end());
  const Json::Value group = loginThroughTheButton();
  EXPECT_EQ(param(group, "url"), "farview%3A%2F%2Fgroup%3A%2F%2Fteam%3Agr0up-pw");
  EXPECT_EQ(param(group, "email"), "");
}

}  // namespace
}  // namespace farview::test
