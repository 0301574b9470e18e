// The programs installed as a desktop program: `cmake --install` of this build into a prefix, the prefix
// moved elsewhere, and the moved `farview` playing a tour against the reference service from a folder
// outside the source tree, the source and build trees out of its reach, with its configuration in the
// user's own file and its bundle from the prefix (the moved session runner's too); the desktop entry as
// the desktop's validator sees it. And what a start without its bundle says: one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app-e2e/InstalledTree.h"
#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {
namespace {

using AppInstall = InstalledTreeFixture;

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

  expectInstalledFiles(prefix);
  expectPlaysATourFromOutside(prefix, outside.path());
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

}  // namespace
}  // namespace farview::test
