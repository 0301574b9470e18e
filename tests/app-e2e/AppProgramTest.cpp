// The application program `farview` end to end: the demo tour against the reference service, its
// usage errors, and which binaries carry the program's own throw.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

constexpr const char* kProductKey = "app-e2e-product-key";
constexpr const char* kProductSecret = "app-e2e-product-secret-6f1d";
// The demo account the tour types in the settings.
constexpr const char* kAccount = "demo@example.com";
constexpr const char* kPassword = "demo-password";

TEST(AppProgram, DemoTourPassesEveryStepAndTheServiceSawWhatWasDone) {
  setenv("FARVIEW_PRODUCT_KEY", kProductKey, 1);
  setenv("FARVIEW_PRODUCT_SECRET", kProductSecret, 1);
  setenv("FARVIEW_ACCOUNT_PASSWORD", kPassword, 1);
  ScratchDir state;
  const CertSet& certs = testCertificates();
  PeerProcess service("reference_service.py", {"--state", state.path().string(), "--certs", certs.dir, "--media",
                                               mediaFolder(), "--answer-commands", "--account", kAccount});
  setenv("FARVIEW_SERVICE_ADDRESS", ("https://localhost:" + std::to_string(service.port())).c_str(), 1);
  setenv("FARVIEW_CA_FILE", certs.caCert.c_str(), 1);
  setenv("XDG_DATA_HOME", state.file("data").c_str(), 1);

  const ProgramRun tour =
      runProgram({"--tour", std::string(FARVIEW_SOURCE_DIR) + "/resources/tours/demo.json", "--snapshots", state.file("shots")});
  EXPECT_EQ(tour.exitStatus, 0) << tour.output << tour.errors;
  ASSERT_FALSE(tour.lines.empty());
  const Json::Value& summary = tour.lines.back();
  EXPECT_EQ(summary["event"].asString(), "summary");
  EXPECT_TRUE(summary["failure"].isNull()) << summary["failure"].asString();
  EXPECT_GT(summary["steps"].asInt(), 20);
  EXPECT_EQ(summary["steps_passed"].asInt(), summary["steps"].asInt());
  ASSERT_EQ(summary["snapshots"].size(), 12u);
  for (const Json::Value& name : summary["snapshots"]) {
    EXPECT_GT(std::filesystem::file_size(state.path() / "shots" / name.asString()), 1000u) << name;
  }

  // What the person did reached the browser: the typed address in UTF-8, the new page and the switch
  // to it, "Hello" (five keys, the capital with its shift) and the arrow.
  std::vector<std::string> commands;
  int keys = 0;
  for (const Json::Value& message : service.events("message")) {
    if (message["type"].asString() == "c") commands.push_back(message["text"].asString());
    if (message["type"].asString() == "k") ++keys;
  }
  auto sent = [&](const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  };
  EXPECT_TRUE(sent("go example.org/gr\u00fc\u00dfe"));
  EXPECT_TRUE(sent("window"));
  EXPECT_TRUE(sent("show 1"));
  EXPECT_GE(keys, 6 * 2);
  // The account typed in the settings logged in (a second session after the device's own), and closing
  // the application fetched the stop address with that account.
  EXPECT_EQ(service.events("session_connection").size(), 2u);
  const std::vector<Json::Value> stops = service.events("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0]["match"].asBool());

  // Nothing secret in the program's lines and log, the service's log, or a data file outside the
  // keychain; typed text is not echoed by the tour.
  for (const std::string& text : textsLeftBy(tour, service, state.path() / "data")) {
    EXPECT_EQ(text.find(kProductSecret), std::string::npos);
    EXPECT_EQ(text.find(kPassword), std::string::npos);
  }
  EXPECT_EQ(tour.output.find("example.org"), std::string::npos);
  EXPECT_EQ(tour.output.find("Hello"), std::string::npos);
}

TEST(AppProgram, UsageErrorsEndWithStatusTwoAndSayWhy) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ScratchDir state;
  setenv("XDG_DATA_HOME", state.path().c_str(), 1);
  const std::vector<std::vector<std::string>> cases{
      {"--bogus"}, {"--tour"}, {"--snapshots", state.file("shots")}, {"--tour", state.file("missing.json")},
      {"--window"}};
  for (const auto& arguments : cases) {
    const ProgramRun result = runProgram(arguments);
    EXPECT_EQ(result.exitStatus, 2) << arguments[0];
    EXPECT_NE(result.errors.find("farview: "), std::string::npos) << arguments[0];
    EXPECT_TRUE(result.output.empty()) << arguments[0];
  }
}

// The program defines the exception hook's __cxa_throw; the session runner and the test binaries keep
// the runtime's own.
TEST(AppProgram, OnlyTheProgramDefinesItsOwnThrow) {
  auto definesThrow = [](const std::string& binary) {
    const ProcessResult symbols = runProcess({"nm", "--defined-only", binary});
    EXPECT_EQ(symbols.status, 0) << binary;
    return symbols.output.find(" T __cxa_throw\n") != std::string::npos;
  };
  EXPECT_TRUE(definesThrow(FARVIEW_PROGRAM));
  EXPECT_FALSE(definesThrow(FARVIEW_SESSION_RUNNER));
  EXPECT_FALSE(definesThrow(std::filesystem::read_symlink("/proc/self/exe").string()));
}

}  // namespace
}  // namespace farview::test
