// Files the programs write by their path: only a regular file is written; a FIFO with or without a
// reader, a device, a folder or (where links are refused) a link is refused at once and left as it was,
// by the shared opener and by every writer that uses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "device/OutputFile.h"
#include "device/audio/WavFileSink.h"
#include "device/crash/CrashReporter.h"
#include "device/gl/RgbaImage.h"
#include "device/tracking/InstallTracker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"

namespace farview::device {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using Kind = OutputFileFailure::Kind;

TEST(OutputFile, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
  test::ScratchDir temp;
  const std::filesystem::path existing = temp.path() / "existing";
  const std::filesystem::path fifo = temp.path() / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A FIFO that has a reader opens for writing without waiting; it is refused all the same.
  const std::filesystem::path readFifo = temp.path() / "read-fifo";
  ASSERT_EQ(0, ::mkfifo(readFifo.c_str(), 0600));
  const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::filesystem::path link = temp.path() / "link";
  std::filesystem::create_symlink(existing, link);
  const std::filesystem::path nullLink = temp.path() / "null-link";
  std::filesystem::create_symlink("/dev/null", nullLink);

  struct Case {
    std::string name;
    std::filesystem::path path;
    OutputFileOptions options;
    Kind kind;
    std::string reason;
    std::string after;  // what `existing` holds afterwards
  };
  const std::vector<Case> cases{
      {"new", temp.path() / "new", {}, Kind::None, "", "before"},
      {"existing, started afresh", existing, {}, Kind::None, "", "written"},
      {"existing, appended to", existing, {true, true, 0600}, Kind::None, "", "beforewritten"},
      {"a link followed", link, {}, Kind::None, "", "written"},
      {"a link refused", link, {false, false, 0600}, Kind::SymbolicLink, "is a symbolic link", "before"},
      {"a FIFO without a reader", fifo, {}, Kind::NotRegular, "is not a regular file", "before"},
      {"a FIFO without a reader, appended", fifo, {true, false, 0600}, Kind::NotRegular, "is not a regular file",
       "before"},
      {"a FIFO with a reader", readFifo, {}, Kind::NotRegular, "is not a regular file", "before"},
      {"a device", "/dev/null", {}, Kind::NotRegular, "is not a regular file", "before"},
      {"a link to a device", nullLink, {true, true, 0644}, Kind::NotRegular, "is not a regular file", "before"},
      {"a folder", temp.path(), {}, Kind::NotRegular, "is not a regular file", "before"},
      {"a folder, appended", temp.path(), {true, true, 0644}, Kind::NotRegular, "is not a regular file", "before"},
      {"in a missing folder", temp.path() / "missing" / "file", {}, Kind::System,
       "cannot be written (No such file or directory)", "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(existing, "before");
    OutputFileFailure failure;
    const int fd = openOutputFile(c.path.c_str(), c.options, &failure);
    EXPECT_EQ(c.kind, failure.kind);
    if (c.kind == Kind::None) {
      ASSERT_GE(fd, 0);
      // It blocks again as a regular file does, and is closed on exec.
      EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK);
      EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      EXPECT_EQ(7, ::write(fd, "written", 7));
      ::close(fd);
    } else {
      EXPECT_EQ(-1, fd);
      EXPECT_EQ(c.reason, outputFileReason(failure));
      EXPECT_EQ(c.kind != Kind::System, outputFileRefusal(failure) != nullptr);
    }
    EXPECT_EQ(c.after, test::fileBytes(existing).value_or(""));
  }
  // What was refused is still there as it was; the FIFO's reader got nothing.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  char byte;
  EXPECT_EQ(0, ::read(reader, &byte, 1));
  ::close(reader);
}

// Each writer of the programs at a path where something other than a regular file stands: it fails at
// once (a FIFO without a reader would hold it for ever), leaves the thing there, and says so where it
// has a line of its own.
TEST(OutputFile, EveryWriterRefusesWhatIsNoRegularFile) {
  struct Writer {
    std::string name;
    std::string file;  // the name the writer writes to in its folder
    std::function<bool(const std::filesystem::path& folder)> write;
    std::string line;  // what its line says after the path; empty: no line of its own
  };
  const std::vector<Writer> writers{
      {"the install-tracking journal", "connect.journal",
       [](const std::filesystem::path& folder) {
         return InstallTracker(folder / "connect.journal").connect("an-identifier", "");
       },
       "is not a regular file; the connect call is not recorded"},
      {"the crash report", "pending.report.writing",
       [](const std::filesystem::path& folder) { return CrashReporter(folder).writePendingReport("report", 6); },
       "is not a regular file; the report of this crash is not kept"},
      {"the sound file", "sound.wav",
       [](const std::filesystem::path& folder) {
         WavFileSink sink((folder / "sound.wav").string());
         return sink.open(AudioStreamFormat{});
       },
       "is not a regular file"},
      {"a picture", "picture.png",
       [](const std::filesystem::path& folder) {
         std::string error;
         const bool saved = savePng(RgbaImage(2, 2), (folder / "picture.png").string(), &error);
         EXPECT_EQ((folder / "picture.png").string() + ": is not a regular file", error);
         return saved;
       },
       ""},
  };
  for (const Writer& writer : writers) {
    for (const char* thing : {"a FIFO", "a folder"}) {
      SCOPED_TRACE(writer.name + ", " + thing);
      test::ScratchDir temp;
      const std::filesystem::path path = temp.path() / writer.file;
      if (std::string(thing) == "a FIFO") {
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
      } else {
        std::filesystem::create_directory(path);
      }
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(writer.write(temp.path()));
      const std::string errors = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(std::string(thing) == "a FIFO" ? std::filesystem::is_fifo(path) : std::filesystem::is_directory(path));
      if (writer.line.empty()) {
        EXPECT_EQ("", errors);
      } else {
        EXPECT_TRUE(errors.ends_with(": " + path.string() + " " + writer.line + "\n")) << errors;
        EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
      }
    }
  }
  // A device where a person named a sound file or a picture.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WavFileSink("/dev/null").open(AudioStreamFormat{}));
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(line.ends_with(": sound file: /dev/null is not a regular file\n")) << line;
  std::string error;
  EXPECT_FALSE(savePng(RgbaImage(2, 2), "/dev/null", &error));
  EXPECT_EQ("/dev/null: is not a regular file", error);
}

}  // namespace
}  // namespace farview::device
