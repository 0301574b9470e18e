#pragma once
// What the main screen's tests share: the process-wide platform on a virtual-clock main loop (so that
// the screen's animations and keyboard notifications end when a test moves time on), the device's
// application with the main screen as its root screen, a settings world in a scratch folder, and on
// request a session: a connection through the Python broker to the Python session server, logged in
// and attached to the screen's remote view controller, whose decoded client messages the tests read
// between marker commands.
// The broker fixture below checks that no log line holds a secret; the tests add what was typed.
// Threads: the test thread is the main thread and runs the main loop.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/screen/ClientViewController.h"
#include "device/ads/ScriptedBannerClient.h"
#include "device/net/HttpsClient.h"
#include "device/ui/Application.h"
#include "device/ui/InputDriver.h"
#include "tests/app/SettingsRig.h"
#include "tests/binding/BrokerRig.h"
#include "tests/support/PeerProcess.h"

namespace farview::test {

using Strings = std::vector<std::string>;

// The main loop of the process-wide platform in these tests.
device::MainLoop& screenLoop();

class ClientScreenFixture : public BrokerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The screen with this configuration, made and shown (SetUp makes one with the defaults).
  void makeScreen(const std::string& serviceBaseAddress = "", device::DeviceProfile profile = {});

  // Moves the virtual clock on, running what falls due.
  void advance(double seconds);
  // Runs posted calls until `done` holds (real time bounded, for answers from other threads).
  bool runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // A logged-in session attached to the screen's remote view controller.
  void attachSession();
  // The keys ("k" and the scancode in hex) and commands ("c " and the text) the session server decoded
  // since the last call, up to a marker command sent now.
  Strings sent();

  // The screen's log lines and standard error so far hold none of `texts`.
  void expectNotLogged(const Strings& texts);

  std::unique_ptr<SettingsRig> settingsRig;
  std::unique_ptr<device::Application> app;
  std::unique_ptr<device::InputDriver> driver;
  std::unique_ptr<device::ScriptedBannerFactory> banners;
  std::unique_ptr<device::HttpsClient> https;
  std::shared_ptr<ClientViewController> screen;
  Strings logLines;

  std::unique_ptr<PeerProcess> session;
  std::shared_ptr<TesseraBroker> sessionBroker;
  std::shared_ptr<TesseraConnection> connection;

 private:
  void dropScreen();
  int m_marks = 0;
};

}  // namespace farview::test
