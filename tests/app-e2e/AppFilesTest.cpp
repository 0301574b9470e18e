// The programs' own files: what stands where the application writes its install-tracking journal, and
// where both programs find their bundle when they cannot read their own path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app-e2e/ProgramRun.h"
#include "tests/support/TextChecks.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"

namespace farview::test {
namespace {

using AppFiles = ProgramFixture;

// A FIFO (which would hold the launch on the main thread for ever, waiting for a reader) or a folder
// where the journal goes: the connect call is refused with one line and the application browses on.
TEST_F(AppFiles, AJournalThatIsNoFileIsRefusedWithOneLineAndTheLaunchGoesOn) {
  startService({});
  setEnv("FARVIEW_TRACKING_ID", "12345678-9abc-def0-1234-56789abcdef0");
  const std::filesystem::path journal = dataRoot() / "Tracking" / "connect.journal";
  for (const char* thing : {"a FIFO", "a folder"}) {
    SCOPED_TRACE(thing);
    std::filesystem::remove_all(journal);
    writePrivate(journal, "");  // its folders made private, as the application makes them
    std::filesystem::remove(journal);
    if (std::string(thing) == "a FIFO") {
      ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    } else {
      std::filesystem::create_directory(journal);
    }
    const ProgramRun run = playTour(kWaitBrowsingMinute);
    expectPassed(run);
    const std::string line =
        "farview: install tracking: " + journal.string() + " is not a regular file; the connect call is not recorded";
    int said = 0;
    for (const std::string& logged : linesOf(run.errors)) said += logged.find("install tracking") != std::string::npos;
    EXPECT_EQ(said, 1) << run.errors;
    EXPECT_NE(run.errors.find(line + "\n"), std::string::npos) << run.errors;
    EXPECT_TRUE(std::string(thing) == "a FIFO" ? std::filesystem::is_fifo(journal)
                                               : std::filesystem::is_directory(journal));
  }
}

// Runs a program ($3) in the folder $1 in a private mount namespace where its own /proc entry is a copy
// without "exe": links to the same entries of a second mount of /proc at $2, so that the rest (the
// sanitizers' environ, maps and task) reads as before. The shell execs the program: its pid stays.
constexpr const char* kWithoutOwnPath =
    "mount -t proc proc \"$2\" && mount -t tmpfs none /proc/$$ && "
    "for entry in \"$2\"/$$/*; do [ \"${entry##*/}\" = exe ] || ln -s \"$entry\" /proc/$$/ || exit 1; done && "
    "cd \"$1\" && shift 2 && exec \"$@\"";

// A program that cannot read its own path (its /proc entry without it) does not take the bundle of the
// folder it was started in: without FARVIEW_BUNDLE it ends with status 2 and one line that says why
// and names no relative path; FARVIEW_BUNDLE still names one.
TEST(ProgramsOwnPlace, WithoutItsOwnPathAProgramFindsNoBundleInTheWorkingFolder) {
  // The working folder holds a bundle where a relative look would find one, and a build tree's marker.
  ScratchDir folder;
  ScratchDir proc;
  const std::filesystem::path resources = std::filesystem::path(FARVIEW_SOURCE_DIR) / "resources";
  std::filesystem::create_directories(folder.path() / "share");
  std::filesystem::create_directory_symlink(resources, folder.path() / "share" / "farview");
  std::filesystem::create_directory_symlink(resources, folder.path() / "bundle");
  { std::ofstream(folder.path() / "farview-bundle") << resources.string() << "\n"; }
  const ScopedEnv noConfiguration("XDG_CONFIG_HOME", folder.file("config"));
  const ScopedEnv noData("XDG_DATA_HOME", folder.file("data"));
  const std::string because = "no bundle folder: /proc/self/exe cannot be read (No such file or directory), so this "
                              "program cannot tell where it was installed, and FARVIEW_BUNDLE is not set";
  struct Case {
    std::string program;
    std::optional<std::string> bundle;  // FARVIEW_BUNDLE
    std::string line;                   // the one line: its start
  };
  const std::vector<Case> cases{
      {FARVIEW_PROGRAM, std::nullopt, "farview: " + because},
      {FARVIEW_SESSION_RUNNER, std::nullopt, "farview-session: " + because},
      {FARVIEW_PROGRAM, resources.string(), "farview: configuration: "},
      {FARVIEW_SESSION_RUNNER, resources.string(), "farview-session: --service is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.bundle ? " with FARVIEW_BUNDLE" : ""));
    const ScopedEnv bundle("FARVIEW_BUNDLE", c.bundle);
    const ProgramRun run = runToEnd({"unshare", "--mount", "--propagation", "private", "sh", "-c", kWithoutOwnPath, "sh",
                                     folder.path().string(), proc.path().string(), c.program});
    EXPECT_EQ(run.exitStatus, 2);
    // The sanitizer's runtime, in its build, says it could not read the path either.
    std::vector<std::string> lines = linesOf(run.errors);
    std::erase_if(lines, [](const std::string& line) {
      return std::regex_match(line, std::regex("==[0-9]+==WARNING: reading executable name failed with errno 2, .*"));
    });
    ASSERT_EQ(lines.size(), 1u) << run.errors;
    EXPECT_TRUE(lines[0].starts_with(c.line)) << lines[0];
    EXPECT_EQ(lines[0].find("share/farview"), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace farview::test
