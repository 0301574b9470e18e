#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "device/LocalFile.h"
#include "tests/support/InjectedFileError.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every kind of thing that can stand where a file is expected: only a regular file (also behind a link,
// unless links are refused) within the bound is read; a FIFO with no writer and an endless device are
// refused at once instead of blocking or filling the memory.
TEST(LocalFile, ReadsOnlyRegularFilesWithinTheBoundAndNeverBlocks) {
  test::ScratchDir temp;
  const std::filesystem::path regular = temp.path() / "regular";
  write(regular, "hello");
  const std::filesystem::path big = temp.path() / "big";
  write(big, std::string(4097, 'x'));
  const std::filesystem::path fifo = temp.path() / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::filesystem::path link = temp.path() / "link";
  std::filesystem::create_symlink(regular, link);
  const std::filesystem::path loop = temp.path() / "loop";
  std::filesystem::create_symlink("loop", loop);
  const std::filesystem::path dangling = temp.path() / "dangling";
  std::filesystem::create_symlink(temp.path() / "nothing", dangling);

  struct Case {
    std::string path;
    bool followLinks;
    std::optional<std::string> bytes;
    std::string problem;  // the end of the problem's text
    bool missing;
    std::string reason;   // the problem without the path
    bool passing = false;  // the file may be sound: only the attempt failed
  };
  const std::string folder = temp.path().string();
  for (const Case& c : {
           Case{regular.string(), true, "hello", "", false, ""},
           Case{link.string(), true, "hello", "", false, ""},
           Case{link.string(), false, std::nullopt, "link is a symbolic link", false, "is a symbolic link"},
           Case{fifo.string(), true, std::nullopt, "fifo is not a regular file", false, "is not a regular file"},
           Case{"/dev/zero", true, std::nullopt, "/dev/zero is not a regular file", false, "is not a regular file"},
           Case{folder, true, std::nullopt, folder + " is not a regular file", false, "is not a regular file"},
           Case{big.string(), true, std::nullopt, "big is longer than 4 KiB", false, "is longer than 4 KiB"},
           Case{(temp.path() / "absent").string(), true, std::nullopt, "No such file or directory", true,
                "cannot be opened (No such file or directory)"},
           Case{dangling.string(), true, std::nullopt, "No such file or directory", true,
                "cannot be opened (No such file or directory)"},
           Case{loop.string(), true, std::nullopt, "loop: Too many levels of symbolic links", false,
                "cannot be opened (Too many levels of symbolic links)"},
           Case{(regular / "inside").string(), true, std::nullopt, "Not a directory", false,
                "cannot be opened (Not a directory)", true},
       }) {
    SCOPED_TRACE(c.path + (c.followLinks ? "" : " (no links)"));
    LocalFileProblem problem;
    const std::optional<std::string> bytes = readLocalFile(c.path, {4096, c.followLinks, {}}, &problem);
    EXPECT_EQ(c.bytes, bytes);
    if (c.bytes) continue;
    EXPECT_TRUE(problem.text.ends_with(c.problem)) << problem.text;
    EXPECT_EQ(c.missing, problem.missing);
    EXPECT_EQ(c.reason, problem.reason);
    EXPECT_EQ(c.passing, problem.passing);
    EXPECT_EQ(!c.missing && !c.passing, problem.damaged());
  }
}

// What the system gives no way to provoke for root, injected: a failed open or read says nothing
// about the file, which is read as ever once the failure has passed.
TEST(LocalFile, AnOpenOrAReadThatFailsIsAPassingProblem) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "store";
  write(file, "hello");
  for (const test::PassingError& error : test::passingErrors()) {
    SCOPED_TRACE(error.what);
    LocalFileProblem problem;
    {
      const test::InjectedFileError injected(file, error.step, error.error);
      EXPECT_FALSE(readLocalFile(file.string(), {64, true, {}}, &problem));
      EXPECT_EQ("hello", readLocalFile((temp.path() / "." / "store").string(), {64, true, {}}));  // another path
    }
    const bool opening = error.step == LocalFileStep::Open;
    EXPECT_EQ(std::string(opening ? "cannot open " : "cannot read ") + file.string() + ": " +
                  std::strerror(error.error),
              problem.text);
    EXPECT_EQ(std::string(opening ? "cannot be opened (" : "cannot be read (") + std::strerror(error.error) + ")",
              problem.reason);
    EXPECT_TRUE(problem.passing);
    EXPECT_FALSE(problem.missing);
    EXPECT_FALSE(problem.damaged());
    EXPECT_EQ("hello", readLocalFile(file.string(), {64, true, {}}));
  }
}

TEST(LocalFile, TheCheckSeesTheOpenFileAndMayRefuseIt) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "conf";
  write(file, "a = b\n");
  ::chmod(file.c_str(), 0644);
  LocalFileOptions options{64, true, [](const std::string& path, const struct stat& status) {
                             return (status.st_mode & 077) != 0 ? path + " is open to others" : std::string();
                           }};
  LocalFileProblem problem;
  EXPECT_FALSE(readLocalFile(file.string(), options, &problem));
  EXPECT_EQ(file.string() + " is open to others", problem.text);
  EXPECT_EQ("is open to others", problem.reason);
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ("a = b\n", readLocalFile(file.string(), options));
}

// A header alone: the first bytes of a file whose size is still bounded, and what the check saw of it.
TEST(LocalFile, LeadingBytesReadOnlyTheHeader) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "sound.wav";
  write(file, std::string(44, 'h') + std::string(40000, 'd'));
  off_t seen = 0;
  LocalFileOptions options{1 << 20, true, [&seen](const std::string&, const struct stat& status) {
                             seen = status.st_size;
                             return std::string();
                           }, 44};
  EXPECT_EQ(std::string(44, 'h'), readLocalFile(file.string(), options));
  EXPECT_EQ(40044, seen);
  options.maxBytes = 40000;
  LocalFileProblem problem;
  EXPECT_FALSE(readLocalFile(file.string(), options, &problem));
  EXPECT_EQ("is longer than 40000 bytes", problem.reason);
  write(file, "short");
  EXPECT_EQ("short", readLocalFile(file.string(), options));
}

}  // namespace
}  // namespace farview::device
