#pragma once
// What the tests of the view controller on the application's screen share: the device's application
// on the process-wide platform's main loop with a view controller (its view the remote view) as the
// root screen, and a connection attached before its login to the Python session server, whose decoded
// client messages the tests read between marker commands.
// Threads: the test thread is the main thread and runs the main loop.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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
#include "device/ui/Screen.h"
#include "device/ui/Window.h"
#include "tests/binding/ClientApiRig.h"
#include "tests/support/PeerProcess.h"

namespace farview::test {

using Strings = std::vector<std::string>;

inline const std::string SCREEN_UID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
inline const std::string SCREEN_TOKEN = "T0ken-for-the-screen-5d20";

// The application's main screen: its view is the remote view.
class Screen : public TesseraViewController {
 public:
  void loadView() override { setView(TesseraView::create(farview::device::Rect(0, 0, 320, 460))); }
};


// The client API fixture with sessions: a connection (not yet connected) through a broker whose one
// session reply names a session server.
class SessionApiFixture : public ClientApiFixture {
 protected:
  std::shared_ptr<TesseraConnection> connectionTo(const PeerProcess& session,
                                                  std::weak_ptr<TesseraConnectionDelegate> delegate) {
    BrokerPeer& peer = startBroker(sessionScenario(session.port(), SCREEN_TOKEN));
    TesseraBrokerDef def;
    def.productKey = BrokerPeer::PRODUCT_KEY;
    def.productSecret = BrokerPeer::PRODUCT_SECRET;
    def.serverURL = peer.baseUrl();
    broker = TesseraBroker::brokerWithDef(&def);
    platformObject().setUid(broker->cppBroker().getDef().serverUrl, SCREEN_UID);
    TesseraConnectionDef connectionDef;
    connectionDef.email = "user@example.com";
    connectionDef.password = "pass-sessions";
    connectionDef.openURLString = "http://example.com/";
    connectionDef.hostDisplayWidth = 1024;
    connectionDef.hostDisplayHeight = 768;
    connectionDef.delegate = std::move(delegate);
    std::shared_ptr<TesseraConnection> made = TesseraConnection::connectionThroughBroker(broker, &connectionDef);
    if (made) addSecret(made->stopURL());
    return made;
  }

  std::shared_ptr<TesseraBroker> broker;  // the latest
};

class ScreenSession : public SessionApiFixture {
 protected:
  void SetUp() override {
    SessionApiFixture::SetUp();
    if (IsSkipped()) return;
    showScreen();
    startSession();
  }
  // The application launched with the screen as its root.
  void showScreen() {
    addSecret(SCREEN_TOKEN);
    app = std::make_unique<farview::device::Application>(platformObject().mainLoop(), farview::device::DeviceProfile{});
    deviceScreen = std::make_unique<farview::device::Screen>(*app);
    viewController = TesseraViewController::create<Screen>();
    app->window().setRootViewController(viewController);
    app->launch();
    ASSERT_TRUE(viewController->isViewLoaded());
  }
  // A connection to a new session server, attached before its login: the session starts with it.
  void startSession() {
    session = PeerProcess::sessionServer();
    connection = connectionTo(*session, {});
    ASSERT_TRUE(connection);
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
    deviceScreen.reset();
    app.reset();
    SessionApiFixture::TearDown();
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

  // Runs the main loop until `seconds` have passed (the real clock only: a virtual one stands still here).
  void turnMainLoopAfter(double seconds) {
    bool reached = false;
    auto timer = platformObject().mainLoop().addTimer(seconds, false, [&] { reached = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
  }

  // A key as "k" and its scan code, a character as "u" and its code (both in hexadecimal), a mouse event
  // as "m x y buttons"; nothing for other messages.
  static std::string keyOrClick(const Json::Value& event) {
    const std::string type = event["type"].asString();
    char hex[16];
    if (type == "k") {
      std::snprintf(hex, sizeof hex, "k%02x", event["scancode"].asInt());
      return hex;
    }
    if (type == "m") return "m " + event["x"].asString() + " " + event["y"].asString() + " " + event["buttons"].asString();
    if (type == "u") {
      std::snprintf(hex, sizeof hex, "u%x", event["character"].asUInt());
      return hex;
    }
    return "";
  }

  // The client messages the peer decoded since the last call, up to a marker command sent now, each
  // as `describe` writes it (left out where it gives "").
  Strings sent(const std::function<std::string(const Json::Value&)>& describe = keyOrClick) {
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
      std::string described = describe(event);
      if (!described.empty()) out.push_back(std::move(described));
    }
    return out;
  }

  std::unique_ptr<farview::device::Application> app;
  // The device's screen, headless: the remote view draws its pictures into it (the canvas path).
  std::unique_ptr<farview::device::Screen> deviceScreen;
  std::shared_ptr<TesseraViewController> viewController;
  std::shared_ptr<TesseraConnection> connection;
  std::unique_ptr<PeerProcess> session;
  std::size_t commands = 0;  // commands the client sent
  int marks = 0;
};

}  // namespace farview::test
