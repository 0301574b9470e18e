/*
 * Runs the session control end to end against a spawned reference service inside one process, on a
 * virtual-clock main loop that every test in the process shares. SetUp builds the process-wide
 * platform once, then the application, a headless screen and a view controller whose delegate
 * routes server messages and stops back into the fixture. start or startService spawns the peer
 * with a scenario file and fills `configuration`. Tests move time with runUntil and advance and
 * read the service's event records through requests, commands and waitFor. TearDown cuts the
 * session, searches every output for the collected secrets, then releases objects in order and
 * polls the loop once.
 */
#include "tests/app-session/SessionRig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "app/session/ServerMessage.h"
#include "app/session/StopAddress.h"
#include "binding/TesseraView.h"
#include "device/audio/AudioSession.h"
#include "device/store/DataFolder.h"
#include "device/ui/AlertView.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Window.h"
#include "engine/broker/Url.h"
#include "tests/support/Media.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

// The remote view as the main screen's.
class Screen : public TesseraViewController {
 public:
  void loadView() override { setView(TesseraView::create(device::Rect(0, 0, 320, 416))); }
};

// The folder is created on first call and lives for the whole process, so platform data carries
// over between tests and is scanned again by each TearDown.
const std::filesystem::path& platformFolder() {
  static ScratchDir folder;
  return folder.path();
}

// Every file under `root` but the keychain's, as text.
std::vector<std::pair<std::string, std::string>> filesOutsideKeychain(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  // The keychain file is the one file skipped, so secrets stored there do not fail the check.
  const std::filesystem::path keychain = device::DataFolder(root).keychainFile();
  std::error_code error;
  // The error_code form means a missing root yields no entries instead of throwing at
  // construction.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (!entry.is_regular_file() || entry.path() == keychain) continue;
    files.emplace_back(entry.path().string(), readText(entry.path()));
  }
  return files;
}

// One loop per process, built on first use; the platform, the application and every fixture run on
// it.
device::MainLoop& virtualLoop() {
  static device::MainLoop loop(device::MainLoop::ClockMode::Virtual);
  return loop;
}

// The process's platform on the virtual loop, trusting the test CA, its data in a scratch folder.
Tessera::PlatformiOS& platform() {
  // The lambda runs only on the first call, and configure runs before instance is fetched, so the
  // platform is configured once per process with the first settings.
  static Tessera::PlatformiOS& made = []() -> Tessera::PlatformiOS& {
    Tessera::PlatformiOS::Settings settings;
    settings.caFile = testCertificates().caCert;
    settings.dataRoot = platformFolder();
    settings.mainLoop = &virtualLoop();
    // The canvas: these sessions are not about drawing (the program tests draw both ways), and no
    // OpenGL context or display link runs beside them.
    settings.gles2 = false;
    Tessera::PlatformiOS::configure(settings);
    return Tessera::PlatformiOS::instance();
  }();
  return made;
}

}  // namespace

class SessionFixture::Delegate : public TesseraDelegate {
 public:
  explicit Delegate(SessionFixture& fixture) : m_fixture(fixture) {}
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>& data) override {
    m_fixture.serverMessage(data);
  }
  // Stops are counted even when `control` is already gone; only the forwarding depends on it.
  void tesseraDidStop(TesseraViewController&) override {
    ++m_fixture.stops;
    if (m_fixture.control) m_fixture.control->clientStopped();
  }
  void tesseraTopPageDidChange(TesseraViewController&, int) override {}
  void tesseraMouseClickedAtX(int, int) override {}

 private:
  SessionFixture& m_fixture;
};

void SessionFixture::serverMessage(const std::vector<uint8_t>& data) {
  // Every message is kept raw before parsing, including ones that fail to parse.
  serverMessages.push_back(data);
  const std::optional<ServerMessage> message = ServerMessage::parse(data.data(), data.size());
  // A message posted before the session was cut may still arrive at the teardown's last turn.
  if (!message || !control) return;
  if (message->kind == ServerMessage::Kind::Disconnect) control->serverDisconnect();
  // The host's current count is passed and then incremented: after createPages resets it to 0, the
  // first NewPage gets index 0 and the second gets 1.
  if (message->kind == ServerMessage::Kind::NewPage) control->newPageArrived(host.pagesInList++);
}

void SessionFixture::SetUp() {
  // Platform and virtual loop must exist before the application is built on that loop.
  platform();
  device::AudioSession::shared().setOutputRoute(device::AudioRoute::null());
  // Overwrite is 1, so each test resets these variables even if an earlier test changed them.
  setenv("FARVIEW_PRODUCT_KEY", kProductKey, 1);
  setenv("FARVIEW_PRODUCT_SECRET", kProductSecret, 1);
  settingsRig = std::make_unique<SettingsRig>(SettingsRig::projectResources());
  settings = settingsRig->make();
  application = std::make_unique<device::Application>(virtualLoop(), device::DeviceProfile{});
  screen = std::make_unique<device::Screen>(*application);
  viewController = TesseraViewController::create<Screen>();
  application->window().setRootViewController(viewController);
  application->launch();
  delegate = std::make_shared<Delegate>(*this);
  viewController->setTesseraDelegate(delegate);
  secrets.push_back(kProductSecret);
  // Capture starts last, so output printed by the earlier SetUp steps is neither captured nor
  // checked.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

void SessionFixture::start(const Json::Value& scenario) {
  startService(scenario);
  SessionControl::Context context{*application,
                                  *settings,
                                  viewController,
                                  configuration,
                                  host,
                                  [this](const std::string& line) { logLines.push_back(line); },
                                  steadyNow};
  // The silence bound is not part of the initializer, so a test must change `serverSilenceSeconds`
  // or `steadyNow` before calling start for the change to apply.
  context.serverSilenceSeconds = serverSilenceSeconds;
  control = SessionControl::make(std::move(context));
}

void SessionFixture::startService(const Json::Value& scenario) {
  // Each call adds a folder; the pointer from get stays valid when the vector grows, because only
  // the unique_ptr moves.
  ScratchDir* folder = folders.emplace_back(std::make_unique<ScratchDir>()).get();
  const std::string scenarioFile = folder->file("scenario.json");
  {
    FILE* out = std::fopen(scenarioFile.c_str(), "w");
    const std::string text = scenario.toStyledString();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  const CertSet& certs = testCertificates();
  service = std::make_unique<PeerProcess>(
      "reference_service.py",
      std::vector<std::string>{"--state", folder->path().string(), "--certs", certs.dir, "--media", mediaFolder(),
                               "--keep-alive-every", "0.5", "--scenario", scenarioFile});
  configuration.productKey = kProductKey;
  configuration.productSecret = kProductSecret;
  // The port comes from the spawned service, so the base address is only known once it runs.
  configuration.serviceBaseAddress = "https://localhost:" + std::to_string(service->port());
  configuration.placeholderCredential = "placeholder-credential";
  // Every test starts unregistered.
  platform().setUid(Tessera::Url(platform(), configuration.serviceBaseAddress), "");
}

void SessionFixture::TearDown() {
  if (control) {
    viewController->setTesseraConnection(nullptr);
    control->terminate();
  }
  // The stop address carries the account's password.
  if (StopAddress::stored() && StopAddress::stored()->find('@') != std::string::npos) {
    secrets.push_back(*StopAddress::stored());
  }
  // The session tokens the service handed out are secrets too.
  if (service) {
    for (const Json::Value& token : service->events("token")) secrets.push_back(token["text"].asString());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Where a secret must never be: the application's log, standard output and error, what the remote
  // log received, and every file of the data folders but the keychain.
  std::vector<std::pair<std::string, std::string>> places;
  for (const std::string& line : logLines) places.emplace_back("the log line", line);
  places.emplace_back("standard output", out);
  places.emplace_back("standard error", err);
  if (service) {
    for (const Json::Value& record : service->events("write_log")) places.emplace_back("a /write_log body", record.toStyledString());
  }
  // Both the settings data root and the shared platform folder are scanned.
  for (const std::filesystem::path& root : {settingsRig->dataRoot(), platformFolder()}) {
    for (auto& file : filesOutsideKeychain(root)) places.push_back(std::move(file));
  }
  for (const auto& [place, text] : places) {
    for (const std::string& secret : secrets) {
      // find with an empty string returns 0 for any text, so an empty secret would fail every
      // place.
      if (secret.empty()) continue;
      EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in " << place;
    }
  }
  // The captured streams are otherwise swallowed, so they are printed only when the test failed.
  if (HasFailure()) std::fprintf(stderr, "--- standard output\n%s--- standard error\n%s", out.c_str(), err.c_str());
  // Objects are released in reverse order of creation, after the window lets go of the root
  // controller.
  if (application) application->window().setRootViewController(nullptr);
  control.reset();
  viewController.reset();
  screen.reset();
  application.reset();
  // What the released objects left for one more turn.
  virtualLoop().poll();
}

device::MainLoop& SessionFixture::loop() { return virtualLoop(); }

bool SessionFixture::runUntil(const std::function<bool()>& done) {
  // The wait is bounded at 30 seconds; virtual time does not move while it runs.
  return loop().runUntil(done, std::chrono::seconds(30));
}

void SessionFixture::advance(double seconds) {
  // duration_cast truncates to the clock's tick; for example, 1.0 / 30 becomes about 33.333 ms,
  // cut to whole ticks.
  loop().advance(std::chrono::duration_cast<device::MainLoop::Clock::duration>(std::chrono::duration<double>(seconds)));
}

void SessionFixture::registerAndLogin() {
  control->registerDevice();
  // An ASSERT failure here returns only from this helper, so callers must check HasFailure or stop
  // on a fatal failure themselves.
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 1; }));
  // The login is on a virtual timer, so no /run request can appear until time is advanced.
  EXPECT_EQ(requests("/run").size(), 0u);  // the login waits 0.01 s
  advance(0.01);
  ASSERT_TRUE(control->connection() != nullptr);
}

void SessionFixture::loginAndBrowse() {
  registerAndLogin();
  ASSERT_TRUE(runUntil([&] { return lastStatus() == 3; }));
}

bool SessionFixture::logged(const std::string& line) const {
  return std::find(logLines.begin(), logLines.end(), line) != logLines.end();
}

std::vector<Json::Value> SessionFixture::requests(const std::string& path) const {
  std::vector<Json::Value> found;
  for (const Json::Value& event : service->events("request")) {
    if (event["path"].asString() == path) found.push_back(event);
  }
  return found;
}

std::string SessionFixture::param(const Json::Value& request, const std::string& key) {
  for (const Json::Value& pair : request["params"]) {
    // The first matching pair wins; a pair holding only the key yields "".
    if (pair[0].asString() == key) return pair.size() > 1 ? pair[1].asString() : "";
  }
  return "";
}

std::vector<std::string> SessionFixture::commands() const {
  std::vector<std::string> out;
  for (const Json::Value& event : service->events("message")) {
    if (event["type"].asString() == "c") out.push_back(event["text"].asString());
  }
  return out;
}

bool SessionFixture::waitForCommand(const std::string& command) {
  // waitFor yields a null value when nothing matched, so a non-null value means the command
  // arrived.
  return !service
              ->waitFor([&](const Json::Value& event) {
                return event["event"].asString() == "message" && event["type"].asString() == "c" &&
                       event["text"].asString() == command;
              })
              .isNull();
}

bool SessionFixture::displayFrame() {
  const auto displayed = [](const Json::Value& event) {
    return event["event"].asString() == "message" && event["type"].asString() == "f";
  };
  // The decoder works in real time; each turn gives it a moment, bounded by the peer's answer.
  for (int turn = 0; turn < 600; ++turn) {
    advance(1.0 / 30);
    if (!service->waitFor(displayed, std::chrono::milliseconds(20)).isNull()) return true;
  }
  return false;
}

device::AlertView* SessionFixture::topAlert() const {
  const std::vector<device::AlertView*> alerts = application->visibleAlerts();
  // No visible alerts gives null; otherwise the last entry in the list is returned.
  return alerts.empty() ? nullptr : alerts.back();
}

void SessionFixture::tapAlertButton(int index) {
  device::AlertView* alert = topAlert();
  // Without an alert the helper returns here and no tap happens.
  ASSERT_TRUE(alert != nullptr);
  device::InputDriver driver(*application);
  driver.tap(*alert->buttonView(index));
}

void SessionFixture::setSetting(const std::string& name, const std::string& value) {
  settings->saveSetting(name, value);
}

}  // namespace farview::test
