#pragma once
// The session control against the reference service (tests/peers/reference_service.py: the broker over
// HTTPS and a session server streaming real H.264 and AAC over TLS), scripted per test, in this process
// on a main loop with a virtual clock: the session's own threads and the HTTPS worker run for real, the
// application's timers only when a test moves time on. The screen is the device's application with a
// remote view controller as its root; what the session shows is recorded by a test host.
// Threads: the test thread is the main thread and runs the main loop.

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session/SessionControl.h"
#include "app/session/SessionHost.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraDelegate.h"
#include "binding/TesseraViewController.h"
#include "device/ui/Application.h"
#include "device/ui/Screen.h"
#include "tests/app/SettingsRig.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {

// What the session showed.
struct RecordingHost : SessionHost {
  void showStatus(int status) override { statuses.push_back(status); }
  void showLogin() override { ++logins; }
  void createPages() override {
    ++pageLists;
    pagesInList = 0;
  }
  void loadAdNetworks(const Json::Value& adNetworks) override { ads.push_back(adNetworks); }
  bool isModalPresented() const override { return false; }
  void reportUsageMinutes(int minutes) override { usage.push_back(minutes); }

  std::vector<int> statuses;
  int logins = 0;
  int pageLists = 0;
  int pagesInList = 0;  // pages of the current session's list
  std::vector<Json::Value> ads;
  std::vector<int> usage;
};

class SessionFixture : public testing::Test {
 protected:
  static constexpr const char* kProductKey = "session-test-key";
  static constexpr const char* kProductSecret = "session-test-secret-0123456789";

  void SetUp() override;
  void TearDown() override;

  // Starts the reference service with `scenario` (see the script) and the control for it.
  void start(const Json::Value& scenario = Json::Value(Json::objectValue));
  // Starts the reference service alone, sets `configuration` for it and makes the device unregistered.
  void startService(const Json::Value& scenario);

  device::MainLoop& loop();
  // Runs posted work (the session's callbacks, HTTPS results) until `done` holds; virtual time stands.
  bool runUntil(const std::function<bool()>& done);
  // Moves the virtual clock on.
  void advance(double seconds);
  // Registers, then logs in 0.01 s later.
  void registerAndLogin();
  // Logs in and waits until the session's first page is shown (status 3).
  void loginAndBrowse();
  bool logged(const std::string& line) const;
  // The broker's logged requests to that path, in order.
  std::vector<Json::Value> requests(const std::string& path) const;
  // A request's form parameter ("" when absent).
  static std::string param(const Json::Value& request, const std::string& key);
  // The commands the session server received, in order.
  std::vector<std::string> commands() const;
  // Waits until the session server received `command`.
  bool waitForCommand(const std::string& command);
  // Turns the display link on the virtual clock until the session server hears of a displayed frame.
  bool displayFrame();
  // The newest alert on screen, or null.
  device::AlertView* topAlert() const;
  void tapAlertButton(int index);
  void setSetting(const std::string& name, const std::string& value);
  int lastStatus() const { return host.statuses.empty() ? -100 : host.statuses.back(); }

  // The view controller's delegate: the stop of a session that ended by itself and the server's
  // disconnect and pages, as the main screen does.
  class Delegate;
  void serverMessage(const std::vector<uint8_t>& data);
  std::shared_ptr<TesseraDelegate> delegate;

  // The services' folders (state, scenario); they outlive the services.
  std::vector<std::unique_ptr<ScratchDir>> folders;
  std::unique_ptr<PeerProcess> service;
  std::unique_ptr<SettingsRig> settingsRig;
  std::unique_ptr<app::ApplicationSettings> settings;
  std::unique_ptr<device::Application> application;
  // The device's screen, headless: the remote view draws its pictures into it (the canvas path).
  std::unique_ptr<device::Screen> screen;
  std::shared_ptr<TesseraViewController> viewController;
  RecordingHost host;
  std::shared_ptr<SessionControl> control;
  AppConfiguration configuration;
  // The bound of a silent server and the steady clock (empty: the engine's) of the control `start` makes.
  double serverSilenceSeconds = 10.0;
  std::function<std::uint64_t()> steadyNow;
  std::vector<std::string> logLines;
  std::vector<std::vector<uint8_t>> serverMessages;
  int stops = 0;
  // Texts no log line may hold.
  std::vector<std::string> secrets;
};

}  // namespace farview::test
