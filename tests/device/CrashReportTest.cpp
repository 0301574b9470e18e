// The crash reporter: live reports of the calling thread, their text form read back (and refused when
// damaged), and the pending report's file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device/crash/CrashReport.h"
#include "device/crash/CrashReporter.h"
#include "device/store/DataFolder.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(CrashReports, ALiveReportPlacesTheCallersFramesInTheirModules) {
  std::string text;
  std::thread([&text] { text = captureCrashReport(0); }).join();
  const std::optional<CrashReport> report = parseCrashReport(text);
  ASSERT_TRUE(report) << text;
  EXPECT_EQ(::getpid(), report->pid);
  EXPECT_NE(report->pid, report->thread);
  ASSERT_GE(report->frames.size(), 2u);
  // The innermost frame is the caller's, in this program, at an offset inside it.
  EXPECT_EQ(selfPath(), report->frames[0].module);
  EXPECT_GT(report->frames[0].offset, 0u);
  EXPECT_LT(report->frames[0].offset, std::filesystem::file_size(selfPath()) * 4);
  // The thread's start lies in the C library.
  bool libc = false;
  for (const CrashReportFrame& frame : report->frames) libc = libc || frame.module.find("libc.so") != std::string::npos;
  EXPECT_TRUE(libc) << text;
}

TEST(CrashReports, AFrameIsNamedWhereItsModuleIsLoaded) {
  // A return address just past a call into getpid, as a report of the C library would hold it.
  Dl_info info{};
  const auto function = reinterpret_cast<void*>(&::getpid);
  ASSERT_NE(0, ::dladdr(function, &info));
  const std::uint64_t offset =
      reinterpret_cast<std::uintptr_t>(function) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) + 1;
  ASSERT_NE(nullptr, info.dli_sname);
  EXPECT_NE(std::string::npos, std::string(info.dli_sname).find("getpid"));
  EXPECT_EQ(info.dli_sname, nameCrashReportFrame(CrashReportFrame{info.dli_fname, offset}));
  EXPECT_EQ("", nameCrashReportFrame(CrashReportFrame{"/no/such/module.so", offset}));
  EXPECT_EQ("", nameCrashReportFrame(CrashReportFrame{info.dli_fname, 0}));
}

TEST(CrashReports, TheTextFormReadsBackAndDamageIsRefused) {
  CrashReport report;
  report.pid = 41;
  report.thread = 42;
  report.frames = {{"/usr/lib/a b.so", 0x1a2b}, {"/bin/prog", 0x10}, {"?", 0x7f0000001000}};
  const std::string text = formatCrashReport(report);
  EXPECT_EQ("farview crash report 1\npid 41\nthread 42\nframe 0x1a2b /usr/lib/a b.so\nframe 0x10 /bin/prog\n"
            "frame 0x7f0000001000 ?\n",
            text);
  const auto back = parseCrashReport(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(report.frames, back->frames);
  EXPECT_EQ(42, back->thread);

  CrashReport controls;
  controls.frames = {{"/tmp/a\nframe 0x1 /evil", 1}};
  const auto cleaned = parseCrashReport(formatCrashReport(controls));
  ASSERT_TRUE(cleaned);
  ASSERT_EQ(1u, cleaned->frames.size());
  EXPECT_EQ("/tmp/a?frame 0x1 /evil", cleaned->frames[0].module);

  std::string tooMany = "farview crash report 1\npid 1\nthread 1\n";
  for (std::size_t i = 0; i <= kCrashReportMaxFrames; ++i) tooMany += "frame 0x1 /m\n";
  const std::string damaged[] = {
      "",
      "farview crash report 2\npid 1\nthread 1\n",
      "farview crash report 1\npid 1\nthread 1",             // no final line feed
      "farview crash report 1\npid x\nthread 1\n",
      "farview crash report 1\npid 1\n",
      "farview crash report 1\npid 1\nthread 1\nframe 0xzz /m\n",
      "farview crash report 1\npid 1\nthread 1\nframe 0x10\n",
      "farview crash report 1\npid 1\nthread 1\nframe 0x10 \n",
      "farview crash report 1\npid 1\nthread 1\nframe 0x1ffffffffffffffff /m\n",
      "farview crash report 1\npid 1\nthread 1\nframe 0x1 " + std::string(8192, 'm') + "\n",
      tooMany,
  };
  for (const std::string& text : damaged) EXPECT_FALSE(parseCrashReport(text)) << text.substr(0, 80);
}

TEST(CrashReports, ThePendingReportIsReplacedWholeAndSeenAtTheNextStart) {
  test::ScratchDir scratch;
  const std::filesystem::path folder = scratch.path() / "data" / "CrashReports";
  {
    CrashReporter first(folder);
    EXPECT_FALSE(first.hadPendingReportAtStart());
    EXPECT_FALSE(first.readPendingReport());
    EXPECT_EQ((folder / "pending.report").string(), first.pendingReportPath());
    EXPECT_EQ(std::filesystem::perms::owner_all, std::filesystem::status(folder).permissions());
    const std::string big(100000, 'a');
    ASSERT_TRUE(first.writePendingReport(big.data(), big.size()));
    const std::string small = "report two";
    ASSERT_TRUE(first.writePendingReport(small.data(), small.size()));
    EXPECT_EQ(small, first.readPendingReport());
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(first.pendingReportPath()).permissions());
    EXPECT_FALSE(std::filesystem::exists(folder / "pending.report.writing"));
  }
  {
    CrashReporter next(folder);
    EXPECT_TRUE(next.hadPendingReportAtStart());
    EXPECT_TRUE(next.removePendingReport());
    EXPECT_TRUE(next.removePendingReport());  // none left: still true
    EXPECT_TRUE(next.hadPendingReportAtStart());
  }
  EXPECT_FALSE(CrashReporter(folder).hadPendingReportAtStart());
}

TEST(CrashReports, ALiveReportIsTakenUnlessSwitchedOff) {
  test::ScratchDir scratch;
  CrashReporter reporter(scratch.path() / "CrashReports");
  const auto report = reporter.liveReport();
  ASSERT_TRUE(report);
  EXPECT_TRUE(parseCrashReport(*report));
  reporter.setLiveReportsEnabled(false);
  EXPECT_FALSE(reporter.liveReport());
}

TEST(CrashReports, AFolderThatCannotBeMadeWritesNothing) {
  test::ScratchDir scratch;
  std::ofstream(scratch.file("a-file")) << "not a folder";
  CrashReporter reporter(scratch.path() / "a-file" / "CrashReports");
  EXPECT_FALSE(reporter.hadPendingReportAtStart());
  EXPECT_FALSE(reporter.writePendingReport("x", 1));
  EXPECT_FALSE(reporter.readPendingReport());
}

}  // namespace
}  // namespace farview::device
