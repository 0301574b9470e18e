// The programs installed as a desktop program: `cmake --install` of this build into a prefix, the prefix
// moved elsewhere, and the moved `farview` playing a tour against the reference service from a folder
// outside the source tree, with its configuration in the user's own file and its bundle from the
// prefix; the desktop entry as the desktop's validator sees it. And what a start without its bundle or
// its configuration says: one line, and in the window a message box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Media.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"

namespace farview::test {
namespace {

using AppInstall = ProgramFixture;

// The version the moved prefix's Info.plist is given: the broker hears it at registration only when the
// program read that bundle.
constexpr const char* kInstalledVersion = "1.0.77";

// Installs this build into `prefix`: what it printed when it failed, empty when it went well.
std::string installInto(const std::filesystem::path& prefix) {
  const ProgramRun installed = runToEnd({FARVIEW_CMAKE, "--install", FARVIEW_BUILD_DIR, "--prefix", prefix.string()});
  return installed.exitStatus == 0 ? std::string() : installed.output + installed.errors;
}

TEST_F(AppInstall, AMovedInstalledTreePlaysATourWithTheUsersConfigurationFile) {
  ScratchDir outside(ScratchDir::Place::SystemTemp);
  const std::filesystem::path first = outside.path() / "installed";
  const std::string installProblem = installInto(first);
  ASSERT_EQ(installProblem, "");
  const std::filesystem::path prefix = outside.path() / "moved" / "prefix";
  std::filesystem::create_directories(prefix.parent_path());
  std::filesystem::rename(first, prefix);

  // What goes where; nothing of the tests or the tours.
  for (const char* file : {"bin/farview", "bin/farview-session", "share/farview/Info.plist",
                           "share/farview/Settings.plist", "share/farview/vertex.glsl",
                           "share/farview/square_loupe.png", "share/applications/farview.desktop",
                           "share/icons/hicolor/scalable/apps/farview.svg",
                           "share/icons/hicolor/256x256/apps/farview.png"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(prefix / "share/farview/tours"));
  EXPECT_FALSE(std::filesystem::exists(prefix / "bin" / "farview-bundle"));
  const std::filesystem::path entry = prefix / "share/applications/farview.desktop";
  if (onPath("desktop-file-validate")) {
    const ProgramRun valid = runToEnd({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exitStatus, 0) << valid.output << valid.errors;
    EXPECT_EQ(valid.output + valid.errors, "");
  } else {
    ADD_FAILURE() << "desktop-file-validate is not installed (scripts/install-deps installs it)";
  }
  EXPECT_NE(readText(entry).find("\nExec=farview --window\n"), std::string::npos);

  // The installed bundle, told apart from the source tree's by its version.
  const std::filesystem::path info = prefix / "share/farview/Info.plist";
  std::string plist = readText(info);
  const std::string version = "<key>CFBundleVersion</key>\n\t<string>1.0</string>";
  ASSERT_NE(plist.find(version), std::string::npos);
  plist.replace(plist.find(version), version.size(),
                "<key>CFBundleVersion</key>\n\t<string>" + std::string(kInstalledVersion) + "</string>");
  std::ofstream(info, std::ios::binary | std::ios::trunc) << plist;

  // The configuration in the user's own file only: no variable gives it, FARVIEW_CONFIG names none.
  startService({});
  const std::filesystem::path config = outside.path() / "config";
  std::filesystem::create_directories(config / "farview");
  const std::filesystem::path configFile = config / "farview" / "farview.conf";
  std::ofstream(configFile) << "# written as a person would\n"
                               "service_address = " << baseAddress() << "\n"
                               "product_key = " << kProductKey << "\n"
                               "product_secret = " << kProductSecret << "\n"
                               "ca_file = " << testCertificates().caCert << "\n"
                               "gles2 = off\n";
  ASSERT_EQ(::chmod(configFile.c_str(), 0600), 0);
  for (const char* name : {"FARVIEW_CONFIG", "FARVIEW_BUNDLE", "FARVIEW_SERVICE_ADDRESS", "FARVIEW_PRODUCT_KEY",
                           "FARVIEW_PRODUCT_SECRET", "FARVIEW_CA_FILE", "FARVIEW_GLES2"}) {
    setEnv(name, std::nullopt);
  }
  setEnv("XDG_CONFIG_HOME", config.string());

  const std::filesystem::path work = outside.path() / "work";
  std::filesystem::create_directories(work);
  const std::string tour = tourFile(R"({"kind": "wait", "until": {"condition": "browsing"}, "limit": 30},
    {"kind": "wait", "until": {"condition": "picture"}, "limit": 30},
    {"kind": "snapshot", "name": "browsing"})");
  // Started from the working folder, as a person's shell or the desktop would.
  ChildProcess program({"env", "-C", work.string(), (prefix / "bin/farview").string(), "--tour", tour,
                        "--snapshots", "shots"});
  ASSERT_TRUE(program.started());
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  EXPECT_TRUE(std::filesystem::is_regular_file(work / "shots" / "browsing.png"));
  // The broker heard the installed bundle's version.
  const std::vector<Json::Value> registrations = requests("/register");
  ASSERT_FALSE(registrations.empty()) << run.errors;
  EXPECT_NE(registrations[0]["body"].asString().find(std::string("version=") + kInstalledVersion), std::string::npos)
      << registrations[0]["body"].asString();
  expectNoSecret(run, {});

  // The moved session runner finds the same bundle: its default resources are the prefix's.
  const ProgramRun runner =
      runToEnd({(prefix / "bin/farview-session").string(), "--service", "https://localhost:9", "--resources",
                (outside.path() / "none").string()});
  EXPECT_EQ(runner.exitStatus, 2);
  EXPECT_NE(runner.errors.find("--resources"), std::string::npos) << runner.errors;
}

// Without its bundle neither program starts: status 2 and one line that names the folder.
TEST_F(AppInstall, AMissingBundleEndsTheStartWithOneLineNamingIt) {
  startService({});
  ScratchDir folders;
  const std::filesystem::path missing = folders.path() / "missing";
  const std::filesystem::path withoutInfo = folders.path() / "bundle";
  std::filesystem::copy(std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources", withoutInfo,
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove(withoutInfo / "Info.plist");
  const struct {
    std::filesystem::path bundle;
    std::string line;
  } cases[] = {{missing, "the bundle folder " + missing.string() + " is missing"},
               {withoutInfo, "the bundle folder " + withoutInfo.string() + " has no Info.plist"}};
  for (const auto& c : cases) {
    setEnv("FARVIEW_BUNDLE", c.bundle.string());
    const ProgramRun run = runProgram({"--tour", tourFile(R"({"kind": "snapshot", "name": "x"})")});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.errors, "farview: " + c.line + "\n");
    EXPECT_TRUE(run.output.empty()) << run.output;
    const ProgramRun runner = runToEnd({FARVIEW_SESSION_RUNNER, "--service", baseAddress()});
    EXPECT_EQ(runner.exitStatus, 2);
    EXPECT_TRUE(runner.errors.starts_with("farview-session: " + c.line)) << runner.errors;
  }
  // Nothing was sent.
  EXPECT_TRUE(requests("/register").empty());
}

// Started from the desktop's menu nobody sees standard error: in the window a start error also shows
// in a message box, which the person closes; the line on standard error stays.
TEST_F(AppInstall, AStartErrorInTheWindowShowsAMessageBox) {
  if (const std::string missingProgram = missingXProgram(); !missingProgram.empty()) {
    GTEST_SKIP() << missingProgram << " is not installed (scripts/install-deps installs it)";
  }
  if (const std::optional<std::string> options = asanOptionsForTheWindow()) setEnv("ASAN_OPTIONS", *options);
  // A short folder, as a person's is (the line names the file looked at); nothing is there.
  const std::string config = "/nonexistent-farview-box-test";
  ASSERT_FALSE(std::filesystem::exists(config));
  setEnv("XDG_CONFIG_HOME", config);
  setEnv("FARVIEW_CONFIG", std::nullopt);
  setEnv("FARVIEW_PRODUCT_SECRET", "box-test-secret");
  setEnv("FARVIEW_SERVICE_ADDRESS", std::nullopt);
  // The box runs in a process of the program's own that holds its outputs until the box closes: the
  // display goes first, which closes any box left open.
  std::unique_ptr<ChildProcess> program;
  constexpr int kWidth = 1024, kHeight = 768;
  VirtualDisplay display(kWidth, kHeight);
  ASSERT_TRUE(display.started()) << display.errors();
  program = std::make_unique<ChildProcess>(std::vector<std::string>{FARVIEW_PROGRAM, "--window"});
  ASSERT_TRUE(program->started());

  // The box shows on the bare (black) display: the bounds of what is not black.
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  std::string problem;
  ASSERT_TRUE(waitUntil(
      [&] {
        ScreenGrab grab;
        if (!grabScreen(display.name(), 0, 0, kWidth, kHeight, &grab, &problem)) return false;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = grab.at(x, y);
            if (p[0] + p[1] + p[2] < 60) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
          }
        }
        return right - left > 200 && bottom - top > 60;
      },
      std::chrono::seconds(30)))
      << problem << program->errorOutput();
  // The person has the line's whole text in the box, wrapped; the program waits for the box.
  EXPECT_LT(right - left, kWidth * 3 / 4);
  EXPECT_TRUE(waitUntil([&] { return program->errorOutput().find('\n') != std::string::npos; }));
  EXPECT_FALSE(program->waitUntilOutputEnds(std::chrono::milliseconds(0)));
  // Return closes it (the keys go to the window under the pointer).
  ASSERT_EQ(xdotool({"mousemove", std::to_string((left + right) / 2), std::to_string((top + bottom) / 2), "key",
                     "Return"}),
            0);
  ASSERT_TRUE(program->waitUntilOutputEnds(std::chrono::seconds(30)));
  const int status = program->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(program->errorOutput(),
            "farview: configuration: the service address is not given (FARVIEW_SERVICE_ADDRESS, or service_address in "
            "the configuration file " + config + "/farview/farview.conf, which does not exist, or in the one FARVIEW_CONFIG "
            "names)\n");
}

}  // namespace
}  // namespace farview::test
