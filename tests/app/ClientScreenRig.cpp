/*
 * Builds a Google Test fixture that drives a client screen on one process-wide main loop, and
 * configures the platform on that loop once. SetUp builds the settings rig, an HTTPS client and a
 * screen. makeScreen discards any earlier screen, then rebuilds the application, the input driver,
 * the banner factory and the controller from a single context. attachSession connects through a
 * broker peer to a session server and waits until a client runs. sent returns what the server
 * received between two numbered marks, and expectNotLogged checks the captured log lines.
 */
#include "tests/app/ClientScreenRig.h"

#include <cstdio>

#include "app/delegate/AppFunctions.h"
#include "app/screen/ClientRemoteViewController.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraBroker.h"
#include "binding/TesseraConnection.h"
#include "device/ui/Window.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {

namespace {

const std::string kUid = "0c1f5a7e-2b8d-4e61-9f3a-5d2c7b9e4a10";
const std::string kToken = "T0ken-for-the-main-screen-81f";

// The process-wide platform on the screen's loop; null when something else made it before.
Tessera::PlatformiOS* screenPlatform() {
  // Static, so the data root given to the platform stays valid for the whole process.
  static ScratchDir folder;
  // The lambda runs on the first call only, and later calls return the cached result. A platform
  // made elsewhere is reused only when its main loop is this loop; otherwise the result is null
  // and the fixture skips.
  static Tessera::PlatformiOS* const platform = []() -> Tessera::PlatformiOS* {
    if (Tessera::PlatformiOS::instanceMade()) {
      return &Tessera::PlatformiOS::instance().mainLoop() == &screenLoop() ? &Tessera::PlatformiOS::instance()
                                                                          : nullptr;
    }
    Tessera::PlatformiOS::Settings settings;
    settings.caFile = testCertificates().caCert;
    settings.dataRoot = folder.path();
    settings.mainLoop = &screenLoop();
    // The canvas: these screens are not about drawing the remote page (the program tests draw it both
    // ways), and no OpenGL context or display link runs beside them.
    settings.gles2 = false;
    Tessera::PlatformiOS::configure(settings);
    return &Tessera::PlatformiOS::instance();
  }();
  return platform;
}

}  // namespace

device::MainLoop& screenLoop() {
  // One loop for the whole process, shared by the platform, the app, the banners and the ads.
  static device::MainLoop loop(device::MainLoop::ClockMode::Virtual);
  return loop;
}

void ClientScreenFixture::SetUp() {
  // The check comes before the broker setup so that a skipped test starts nothing; TearDown makes
  // the same check and returns early.
  if (screenPlatform() == nullptr) GTEST_SKIP() << "the process-wide platform was made by another test; run on its own";
  BrokerFixture::SetUp();
  settingsRig = std::make_unique<SettingsRig>(SettingsRig::projectResources());
  https = std::make_unique<device::HttpsClient>(device::HttpsClient::Settings{testCertificates().caCert});
  makeScreen();
}

void ClientScreenFixture::makeScreen(const std::string& serviceBaseAddress, device::DeviceProfile profile) {
  // Discarding the old screen first lets a test call makeScreen again, for example with another
  // profile or service address.
  dropScreen();
  app = std::make_unique<device::Application>(screenLoop(), profile);
  driver = std::make_unique<device::InputDriver>(*app);
  banners = std::make_unique<device::ScriptedBannerFactory>(screenLoop());

  ClientViewControllerContext context;
  context.application = app.get();
  context.bundle = &settingsRig->bundle();
  context.https = https.get();
  context.configuration.serviceBaseAddress = serviceBaseAddress;
  context.settingsContext = settingsRig->context(profile.idiom);
  context.settingsFiles = settingsRig->files();
  context.ads.loop = &screenLoop();
  context.ads.notifications = &app->notifications();
  context.ads.banners = banners.get();
  context.ads.idiom = profile.idiom;
  context.log = [this](const std::string& line) { logLines.push_back(line); };
  screen = ClientViewController::create(context);
  // As the launch does: the session's callbacks reach the main controller through the app_ functions.
  setMainController(screen);
  app->window().setRootViewController(screen);
  app->launch();
  // A failed ASSERT here returns only from makeScreen, not from the test body.
  ASSERT_TRUE(screen->isViewLoaded());
  // Gives the launch half a second of loop time.
  advance(0.5);
}

void ClientScreenFixture::dropScreen() {
  if (screen && screen->remote_view_controller() != nullptr) {
    // The connection is detached from the remote view before the screen is released.
    screen->remote_view_controller()->setTesseraConnection(nullptr);
  }
  if (app) app->window().setRootViewController(nullptr);
  // Released roughly in reverse order of creation, with the app last, since the driver, the
  // banners and the window were built around it.
  screen.reset();
  connection.reset();
  sessionBroker.reset();
  banners.reset();
  driver.reset();
  app.reset();
}

void ClientScreenFixture::TearDown() {
  if (screenPlatform() == nullptr) return;
  dropScreen();
  // What was let go for one more turn goes now.
  screenLoop().advance(std::chrono::milliseconds(0));
  session.reset();
  https.reset();
  BrokerFixture::TearDown();
}

void ClientScreenFixture::advance(double seconds) {
  // Fractional seconds are converted to the loop's clock duration with duration_cast, which
  // truncates toward zero.
  screenLoop().advance(std::chrono::duration_cast<device::MainLoop::Clock::duration>(
      std::chrono::duration<double>(seconds)));
}

bool ClientScreenFixture::runMainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return screenLoop().runUntil(done, limit);
}

void ClientScreenFixture::attachSession() {
  addSecret(kToken);
  session = PeerProcess::sessionServer();
  BrokerPeer& peer = startBroker(sessionScenario(session->port(), kToken));
  TesseraBrokerDef brokerDef;
  brokerDef.productKey = BrokerPeer::PRODUCT_KEY;
  brokerDef.productSecret = BrokerPeer::PRODUCT_SECRET;
  brokerDef.serverURL = peer.baseUrl();
  sessionBroker = TesseraBroker::brokerWithDef(&brokerDef);
  ASSERT_TRUE(sessionBroker);
  // The uid is keyed by the server URL as the broker reports it back, not by the peer's URL.
  Tessera::PlatformiOS::instance().setUid(sessionBroker->cppBroker().getDef().serverUrl, kUid);
  TesseraConnectionDef def;
  def.email = "user@example.com";
  def.password = "pass-screen-sessions";
  def.hostDisplayWidth = 1024;
  def.hostDisplayHeight = 768;
  connection = TesseraConnection::connectionThroughBroker(sessionBroker, &def);
  ASSERT_TRUE(connection);
  addSecret(connection->stopURL());
  // Attached before the login: the session starts with it.
  ClientRemoteViewController& remote = *screen->remote_view_controller();
  remote.setTesseraConnection(connection);
  ASSERT_TRUE(connection->connect());
  ASSERT_TRUE(runMainUntil([&] { return remote.runningClient() != nullptr; }));
  // Uses the first mark to drain the session's startup messages, so the next call to sent returns
  // only the test's own output.
  sent();  // the session start's own messages
}

Strings ClientScreenFixture::sent() {
  // Each call sends a new mark. For example, the third call sends "mark 3" and collects the
  // messages after "mark 2" up to it.
  const std::string mark = "mark " + std::to_string(++m_marks);
  screen->remote_view_controller()->sendCommand(mark);
  const Json::Value reached = session->waitFor([&mark](const Json::Value& e) {
    return e["event"].asString() == "message" && e["type"].asString() == "c" && e["text"].asString() == mark;
  });
  // EXPECT rather than ASSERT, so the list is still built and returned when the mark never
  // arrives.
  EXPECT_FALSE(reached.isNull()) << mark;
  const std::string previous = "mark " + std::to_string(m_marks - 1);
  Strings out;
  // The first call has no earlier mark, so collecting starts at the first event.
  bool collecting = m_marks == 1;
  for (const Json::Value& event : session->events("message")) {
    const std::string type = event["type"].asString();
    const std::string text = event["text"].asString();
    if (type == "c" && text == previous) {
      collecting = true;
      continue;
    }
    if (type == "c" && text == mark) break;
    if (!collecting) continue;
    if (type == "k") {
      char hex[8];
      // A key event becomes "k" followed by two hex digits of its scancode, so scancode 4 gives
      // "k04".
      std::snprintf(hex, sizeof hex, "k%02x", event["scancode"].asInt());
      out.push_back(hex);
    } else if (type == "c") {
      std::string bytes;
      // A text event is rebuilt from its text_hex bytes and prefixed with "c ".
      for (uint8_t byte : fromHex(event["text_hex"].asString())) bytes += static_cast<char>(byte);
      out.push_back("c " + bytes);
    }
  }
  return out;
}

void ClientScreenFixture::expectNotLogged(const Strings& texts) {
  for (const std::string& text : texts) {
    // Every captured log line is searched for each text, and any matching line is printed with the
    // failure.
    for (const std::string& line : logLines) EXPECT_EQ(std::string::npos, line.find(text)) << line;
    addSecret(text);  // standard output, standard error and the engine's log lines: at TearDown
  }
}

}  // namespace farview::test
