// Typing on either keyboard through the device's window and keyboard into the view controller's
// hidden inputs, with the session peer decoding the keys and characters that arrive.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "binding/TesseraViewController.h"
#include "device/ui/Application.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Window.h"
#include "tests/binding/ClientApiRig.h"
#include "tests/support/PeerProcess.h"

namespace {

using farview::device::KeyPress;
using farview::test::BrokerPeer;
using farview::test::PeerProcess;
using Kind = KeyPress::Kind;
using Strings = std::vector<std::string>;

const std::string UID36 = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const std::string TOKEN = "T0ken-for-the-keyboard-5d20";
const std::string MARKER = "Mk7-typed-marker";

KeyPress text(const std::u16string& units) { return KeyPress{Kind::Text, units}; }
KeyPress key(Kind kind) { return KeyPress{kind, {}}; }

// The application's main screen: its view is the remote view.
class Screen : public TesseraViewController {
 public:
  void loadView() override { setView(TesseraView::create(farview::device::Rect(0, 0, 320, 460))); }
};

struct Case {
  const char* name;
  bool hardware;
  std::vector<KeyPress> keys;
  Strings sent;  // "k" and the scan code, "u" and the character, in hexadecimal
};

class KeyboardInput : public farview::test::ClientApiFixture {
 protected:
  void SetUp() override {
    ClientApiFixture::SetUp();
    if (IsSkipped()) return;
    addSecret(TOKEN);
    addSecret(MARKER);
    app = std::make_unique<farview::device::Application>(platformObject().mainLoop(), farview::device::DeviceProfile{});
    viewController = TesseraViewController::create<Screen>();
    app->window().setRootViewController(viewController);
    app->launch();
    ASSERT_TRUE(viewController->isViewLoaded());

    session = PeerProcess::sessionServer();
    Json::Value reply;
    reply["json"]["message"] = "127.0.0.1\n" + std::to_string(session->port()) + "\n" + TOKEN;
    reply["json"]["config"] = Json::Value(Json::objectValue);
    Json::Value brokerScenario;
    brokerScenario["run"].append(reply);
    BrokerPeer& peer = startBroker(brokerScenario);
    TesseraBrokerDef def;
    def.productKey = BrokerPeer::PRODUCT_KEY;
    def.productSecret = BrokerPeer::PRODUCT_SECRET;
    def.serverURL = peer.baseUrl();
    broker = TesseraBroker::brokerWithDef(&def);
    platformObject().setUid(broker->cppBroker().getDef().serverUrl, UID36);
    TesseraConnectionDef connectionDef;
    connectionDef.email = "user@example.com";
    connectionDef.password = "pass-keys";
    connectionDef.openURLString = "http://example.com/";
    connection = TesseraConnection::connectionThroughBroker(broker, &connectionDef);
    ASSERT_TRUE(connection);
    addSecret(connection->stopURL());
    // Attached before the login: the session starts with it.
    viewController->setTesseraConnection(connection);
    ASSERT_TRUE(connection->connect());
    ASSERT_TRUE(runMainLoopUntil([&] { return viewController->runningClient() != nullptr; }));
    commands = 1;  // the session start's clipboard command
  }
  void TearDown() override {
    if (viewController) viewController->setTesseraConnection(nullptr);
    if (app) app->window().setRootViewController(nullptr);
    viewController.reset();
    connection.reset();
    broker.reset();
    app.reset();
    ClientApiFixture::TearDown();
  }

  // Turns one keyboard on from its seed.
  void activate(bool hardware) {
    viewController->setKeyboardActive(false);
    app->keyboard().setHardwareKeyboardAttached(hardware);
    viewController->setKeyboardActive(true);
    ASSERT_TRUE(runMainLoopUntil([&] {
      return hardware ? viewController->physicalKeyboardActive() : viewController->softKeyboardActive();
    }));
    // Past the 0.01 s in which the text view may take over.
    turnMainLoopAfter(0.05);
  }

  void turnMainLoopAfter(double seconds) {
    bool reached = false;
    auto timer = platformObject().mainLoop().addTimer(seconds, false, [&] { reached = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
  }

  // The keys and characters the peer decoded since the last call, up to a marker command sent now.
  Strings sent() {
    const std::string mark = "mark " + std::to_string(++marks);
    viewController->sendCommand(mark);
    EXPECT_EQ(mark, session->waitForMessage("c", commands++)["text"].asString());
    const std::string previous = "mark " + std::to_string(marks - 1);
    Strings out;
    bool collecting = marks == 1;
    for (const Json::Value& event : session->events("message")) {
      const std::string type = event["type"].asString();
      if (type == "c" && event["text"].asString() == previous) collecting = true;
      if (type == "c" && event["text"].asString() == mark) break;
      if (!collecting) continue;
      char hex[16];
      if (type == "k") {
        std::snprintf(hex, sizeof hex, "k%02x", event["scancode"].asInt());
        out.push_back(hex);
      } else if (type == "u") {
        std::snprintf(hex, sizeof hex, "u%x", event["character"].asUInt());
        out.push_back(hex);
      }
    }
    return out;
  }

  std::unique_ptr<farview::device::Application> app;
  std::shared_ptr<TesseraViewController> viewController;
  std::shared_ptr<TesseraBroker> broker;
  std::shared_ptr<TesseraConnection> connection;
  std::unique_ptr<PeerProcess> session;
  std::size_t commands = 0;  // commands the client sent
  int marks = 0;
};

TEST_F(KeyboardInput, EditsOfBothHiddenInputsArriveAsKeysAndCharacters) {
  const std::vector<Case> cases = {
      {"a typed", false, {text(u"a")}, {"k1e", "k9e"}},
      {"A typed", false, {text(u"A")}, {"k2a", "k1e", "k9e", "kaa"}},
      {"Backspace on the seed", false, {key(Kind::Backspace)}, {"k0e", "k8e"}},
      {"Backspace after typing", false, {text(u"a"), text(u"b"), key(Kind::Backspace)},
       {"k1e", "k9e", "k30", "kb0", "k0e", "k8e"}},
      {"space and return", false, {text(u" "), key(Kind::Return)}, {"k39", "kb9", "k1c", "k9c"}},
      {"café pasted", false, {text(u"café")}, {"u63", "u61", "u66", "ue9"}},
      {"an emoji typed and deleted", false, {text(u"\U0001F600"), key(Kind::Backspace)}, {"u1f600", "k0e", "k8e"}},
      {"hardware: x typed", true, {text(u"x")}, {"k2d", "kad"}},
      {"hardware: right arrow", true, {key(Kind::Right)}, {"ke0", "k4d", "ke0", "kcd"}},
      {"hardware: up arrow", true, {key(Kind::Up)}, {"ke0", "k48", "ke0", "kc8"}},
      {"hardware: Backspace with nothing typed", true, {key(Kind::Backspace)}, {"k0e", "k8e"}},
      {"hardware: space and return", true, {text(u" "), key(Kind::Return)}, {"k39", "kb9", "k1c", "k9c"}},
      {"hardware: an emoji typed and deleted", true, {text(u"\U0001F600"), key(Kind::Backspace)},
       {"u1f600", "k0e", "k8e"}},
      {"hardware: an undo", true, {text(u"x"), key(Kind::Undo)}, {"k2d", "kad", "k0e", "k8e"}},
  };
  sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activate(c.hardware);
    for (const KeyPress& press : c.keys) {
      app->window().deliverKey(press);
      // An arrow's cursor goes back after 0.01 s.
      turnMainLoopAfter(0.03);
    }
    EXPECT_EQ(c.sent, sent());
    if (c.hardware) {
      EXPECT_EQ(viewController->d()->physicalKb.location,
                viewController->d()->physicalKb.textView->selectedRange().location);
    }
  }
}

TEST_F(KeyboardInput, ABeginEditingTheBindingDidNotAskForSendsTab) {
  sent();
  for (bool field : {true, false}) {
    SCOPED_TRACE(field ? "text field" : "text view");
    viewController->setKeyboardActive(false);
    const bool began = field ? viewController->d()->softKb.textField->becomeFirstResponder()
                             : viewController->d()->physicalKb.textView->becomeFirstResponder();
    EXPECT_FALSE(began);
    EXPECT_EQ((Strings{"k0f", "k8f"}), sent());
  }
}

TEST_F(KeyboardInput, TypedTextIsInNoLogLine) {
  sent();
  for (bool hardware : {false, true}) {
    activate(hardware);
    app->window().deliverKey(text(u"Mk7-"));
    app->window().deliverKey(text(u"typed-marker"));
    turnMainLoopAfter(0.03);
  }
  viewController->sendCommand("go " + MARKER);
  ++commands;
  // The typed marker arrived, as characters.
  EXPECT_EQ(2 * MARKER.size(), sent().size());
  // The fixture checks every log line and standard error for the secrets, the marker among them.
}

}  // namespace
