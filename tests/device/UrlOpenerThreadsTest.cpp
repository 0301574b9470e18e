// The system's opener: real programs started with the address as their only argument, reaped by the
// opener's own thread while the main loop runs on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "device/runloop/MainLoop.h"
#include "device/ui/UrlOpener.h"
#include "tests/support/Media.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

using test::readText;

// A shell script at `path` that runs `body` (its first argument is "$1").
std::string script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0700);
  return path.string();
}

struct OpenerRig {
  explicit OpenerRig(const std::string& program) : opener(loop, program, [this](const std::string& line) {
    lines.push_back(line);
  }) {}
  // Runs the loop until `done` (on events and every few milliseconds), at most 20 s.
  bool runUntil(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(20)); }

  test::ScratchDir scratch;
  MainLoop loop;
  std::vector<std::string> lines;
  UrlOpener opener;
};

// The address reaches the program byte for byte as its only argument, with nothing of ours open but
// /dev/null (a descriptor the process left open on exec stays behind); it is never logged, and a
// program that ends well leaves no line.
TEST(UrlOpenerThreads, TheProgramGetsTheAddressAsItsOnlyArgument) {
  test::ScratchDir files;
  const std::string record = (files.path() / "record").string();
  const std::string fds = (files.path() / "fds").string();
  const std::string program = script(files.path() / "opener",
                                     "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n"
                                     "(for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done) > '" + fds + ".tmp'\n"
                                     "mv '" + fds + ".tmp' '" + fds + "'");
  const int leaked = ::open("/dev/zero", O_RDONLY);  // without close-on-exec
  ASSERT_GE(leaked, 0);
  OpenerRig rig(program);
  const std::string address = "https://a.example/?q=one two&x='$(id)'";
  ASSERT_TRUE(rig.opener.open(address));
  ::close(leaked);
  ASSERT_TRUE(rig.runUntil([&] { return std::filesystem::exists(fds); }));
  EXPECT_EQ("1|" + address + "\n", readText(record));
  const std::string open = readText(fds);
  EXPECT_EQ(open.find("/dev/zero"), std::string::npos) << open;
  EXPECT_EQ(open.find("socket:"), std::string::npos) << open;
  for (const char* standard : {"0 /dev/null\n", "1 /dev/null\n", "2 /dev/null\n"}) {
    EXPECT_NE(open.find(standard), std::string::npos) << open;
  }
  // A while in which nothing may happen: the script has ended by then, and its end is no failure.
  rig.loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(rig.lines.empty()) << rig.lines.front();
}

// One line each, never with the address: no opener headless, a failing program; the desktop's opener
// from PATH once a window shows.
TEST(UrlOpenerThreads, AnAddressNotOpenedGivesOneLineWithoutTheAddress) {
  const std::string address = "https://secret.example/login?email=someone%40example.com";
  {
    OpenerRig headless("");
    EXPECT_FALSE(headless.opener.open(address));
    ASSERT_EQ(1u, headless.lines.size());
    EXPECT_EQ("An address was not opened: no opener is configured (url_opener) and no window is shown",
              headless.lines[0]);
  }
  {
    test::ScratchDir files;
    OpenerRig failing(script(files.path() / "opener", "exit 3"));
    EXPECT_TRUE(failing.opener.open(address));
    ASSERT_TRUE(failing.runUntil([&] { return !failing.lines.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"An address was not opened: the opener ended with status 3"}, failing.lines);
  }
  {
    test::ScratchDir bin;
    script(bin.path() / "xdg-open", "printf '%s' \"$1\" > '" + (bin.path() / "opened").string() + ".tmp' && mv '" +
                                        (bin.path() / "opened").string() + ".tmp' '" +
                                        (bin.path() / "opened").string() + "'");
    test::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    OpenerRig desktop("");
    desktop.opener.setWindowShown(true);
    EXPECT_TRUE(desktop.opener.open(address));
    ASSERT_TRUE(desktop.runUntil([&] { return std::filesystem::exists(bin.path() / "opened"); }));
    EXPECT_EQ(address, readText(bin.path() / "opened"));
    EXPECT_TRUE(desktop.lines.empty());
  }
}

// An opener that cannot be started says in its line what was tried and how to mend it: a configured
// program that is missing, a directory or not executable; no xdg-open on PATH, or one that cannot run.
TEST(UrlOpenerThreads, AnOpenerThatCannotStartSaysWhatWasTriedAndHowToMendIt) {
  const std::string address = "https://secret.example/login?email=someone%40example.com";
  test::ScratchDir files;
  const std::filesystem::path folder = files.path() / "a-folder";
  std::filesystem::create_directory(folder);
  const std::filesystem::path plain = files.path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  ::chmod(plain.c_str(), 0600);
  const std::filesystem::path emptyBin = files.path() / "empty-bin";
  std::filesystem::create_directory(emptyBin);
  const std::filesystem::path plainBin = files.path() / "plain-bin";
  std::filesystem::create_directory(plainBin);
  std::ofstream(plainBin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  ::chmod((plainBin / "xdg-open").c_str(), 0600);
  const std::string setIt = "; set url_opener or FARVIEW_URL_OPENER to a program that opens an address";
  const std::string installIt = "; install xdg-utils, or set url_opener or FARVIEW_URL_OPENER to a program that "
                                "opens an address";
  struct Case {
    std::string name;
    std::string program;  // empty: the desktop's opener, with `path` as PATH
    std::string path;
    std::string line;
  };
  const std::string missing = (files.path() / "missing").string();
  const std::vector<Case> cases{
      {"a missing file", missing, "", "An address was not opened: the opener " + missing + " (url_opener) does not exist" + setIt},
      {"a directory", folder.string(), "",
       "An address was not opened: the opener " + folder.string() + " (url_opener) is a directory" + setIt},
      {"a file that is not executable", plain.string(), "",
       "An address was not opened: the opener " + plain.string() + " (url_opener) is not executable" + setIt},
      {"no xdg-open on PATH", "", emptyBin.string(),
       "An address was not opened: the desktop's opener xdg-open is not on PATH" + installIt},
      {"an xdg-open on PATH that is not executable", "", plainBin.string(),
       "An address was not opened: the desktop's opener xdg-open (from PATH) could not be started (Permission "
       "denied)" + installIt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<test::ScopedEnv> path;
    if (!c.path.empty()) path.emplace("PATH", c.path);
    OpenerRig rig(c.program);
    rig.opener.setWindowShown(true);
    EXPECT_FALSE(rig.opener.open(address));
    EXPECT_EQ(std::vector<std::string>{c.line}, rig.lines);
  }
}

}  // namespace
}  // namespace farview::device
