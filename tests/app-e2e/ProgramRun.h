#pragma once
// Runs of the application program `farview` for the end-to-end tests: its tour lines, its log and its
// exit status, the files a run leaves, and the fixture of a test against the reference service.
// Threads: the test thread.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "device/gl/RgbaImage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program did not exit by itself (a signal ended it)
  std::vector<Json::Value> lines;  // standard output, one JSON value a line
  std::string output;
  std::string errors;  // the program's log lines
};

// Runs `farview` with the arguments until it ends.
ProgramRun runProgram(const std::vector<std::string>& arguments);
// Waits until a started program ends; the bound only keeps a broken build from hanging the test.
ProgramRun finishProgram(ChildProcess& program);
// Runs any other program (argv[0] looked up in PATH) to its end: its exit status and both outputs, its
// standard output not read as JSON lines.
ProgramRun runToEnd(const std::vector<std::string>& argv);
// Whether a started program's tour passed step `step` (from 1) within `limit`.
bool stepPassed(ChildProcess& program, int step, std::chrono::seconds limit = std::chrono::seconds(90));

// What a run leaves that must hold no secret: the program's lines and log, every event the service
// logged, and every data file under `dataFolder` outside the keychain.
std::vector<std::string> textsLeftBy(const ProgramRun& run, const PeerProcess& service,
                                     const std::filesystem::path& dataFolder);
// The text of a user-defaults file (XML property list) after which the application's rating prompt is
// due at launch for this build's version: used long enough and often enough.
std::string ratingDueDefaults();
// LeakSanitizer's check at a windowed program's exit now and then crashes in the sanitizer's own thread
// ("Tracer caught signal 11") while it reads the thread-local storage of the libraries SDL loads and
// unloads; the headless runs of the same program keep the check. The ASAN_OPTIONS for a windowed run:
// the test's own with the check off, or none outside the ASan build.
std::optional<std::string> asanOptionsForTheWindow();
// The tour's wait for the browsing main screen (the login done, the status line gone), within half a
// minute or within a minute.
constexpr const char* kWaitBrowsing = R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": 30})";
constexpr const char* kWaitBrowsingMinute = R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": 60})";
// Whether the kernel's routing table has a default route: the device's network check (and so the rating
// prompt) needs one.
bool hasDefaultRoute();

// A pixel of a picture the program left (a snapshot), and how many pixels of a rectangle (pixels,
// top-left corner and size) pass `test`.
struct Rgb {
  int r, g, b;
};
Rgb pixel(const device::RgbaImage& image, int x, int y);
bool near(Rgb a, Rgb b, int tolerance);
template <typename Test>
int countPixels(const device::RgbaImage& image, int x, int y, int width, int height, Test test) {
  int count = 0;
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) count += test(pixel(image, column, row)) ? 1 : 0;
  }
  return count;
}

// The reference service and the program's environment around one test; the program's data starts
// empty. The service's product key and secret and the demo account's password are the fixture's.
class ProgramFixture : public ::testing::Test {
 public:
  // The variables go back as they were, the last one set first.
  ~ProgramFixture() override {
    while (!m_env.empty()) m_env.pop_back();
  }

 protected:
  static constexpr const char* kProductKey = "app-life-product-key";
  static constexpr const char* kProductSecret = "app-life-product-secret-0c7e";
  static constexpr const char* kAccount = "demo@example.com";
  static constexpr const char* kPassword = "demo-life-password";

  // Starts the service (with --answer-commands and the account, then `arguments`) into `service`,
  // and points the program's environment at it.
  void startService(std::vector<std::string> arguments);
  // Another reference service with its own state folder (its events apart from `service`'s); the
  // program's environment is left as it is.
  std::unique_ptr<PeerProcess> anotherService(std::vector<std::string> arguments);
  void setEnv(const std::string& name, const std::optional<std::string>& value);
  // The program's later runs without LeakSanitizer's check at exit: runs in a window (see
  // asanOptionsForTheWindow) and runs under a tracer, where the check cannot work.
  void withoutLeakCheck();
  std::string baseAddress() const { return addressOf(*m_service); }
  static std::string addressOf(const PeerProcess& service) {
    return "https://localhost:" + std::to_string(service.port());
  }
  std::filesystem::path dataRoot() const { return m_state.path() / "data" / "farview"; }
  std::filesystem::path keychainFile() const { return dataRoot() / "Keychain" / "keychain.plist"; }
  // Whether any file of the data folder, the keychain file included, holds `text`.
  bool inADataFile(const std::string& text) const;

  // Writes a private file (its folders made private too) and returns its path.
  std::string writePrivate(const std::filesystem::path& file, const std::string& text);
  // A tour file of these steps (JSON objects separated by commas), written as `name`.
  std::string tourFile(const std::string& steps, const std::string& name = "tour.json");
  ProgramRun playTour(const std::string& steps);

  // The service's events of that name, and the requests it took at `path`.
  std::vector<Json::Value> events(const std::string& name) const { return m_service->events(name); }
  std::vector<Json::Value> requests(const std::string& path) const;

  // No secret in the program's lines and log, the service's log, or a data file outside the keychain.
  void expectNoSecret(const ProgramRun& run, std::vector<std::string> secrets) const;
  static void expectPassed(const ProgramRun& run);

  ScratchDir m_state;
  std::unique_ptr<PeerProcess> m_service;

 private:
  // No session bus is named unless the test starts a keyring of its own.
  NoSessionBus m_noSessionBus;
  std::vector<std::unique_ptr<ScratchDir>> m_otherStates;
  std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

}  // namespace farview::test
