#pragma once
// The device's crash reporter: takes live reports of the calling thread (see CrashReport.h) and keeps
// one pending report, the report of the run that ended in a crash, in a file of its folder in the data
// folder ("CrashReports/pending.report"). At the next launch the crash-report service client reads it,
// sends it and removes it; whether a report was pending when the reporter was made says whether the
// previous run crashed.
// The process's reporter (`shared`) is made on first use and lives until the process ends, so a throw
// during the exit handlers still finds it.
// Threads: any thread. The paths are fixed at construction; `writePendingReport` allocates nothing and
// lets one caller at a time write (a function-local mutex); the live-report switch is an atomic.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/LocalFile.h"
#include "device/OutputFile.h"

namespace farview::device {

class CrashReporter {
 public:
  // A reporter keeping its files in `folder` (made, mode 0700, when missing).
  explicit CrashReporter(std::filesystem::path folder);
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  // Sets the data folder the process's reporter is made in (default: DataFolder::defaultRoot()).
  // False, changing nothing, once the reporter was made.
  static bool configure(std::filesystem::path dataRoot);
  // The process's reporter, in "<data folder>/CrashReports".
  static CrashReporter& shared();

  // The calling thread's report, leaving out the `skip` innermost frames of the caller; null when no
  // frame could be collected or live reports are switched off.
  std::shared_ptr<const std::string> liveReport(std::size_t skip = 0) const;
  // Live reports are on unless switched off (a program that must not spend the time; tests).
  void setLiveReportsEnabled(bool enabled) { m_liveReports.store(enabled); }

  const std::filesystem::path& folder() const { return m_folder; }
  // The pending report's file; the same string for the life of the reporter.
  const std::string& pendingReportPath() const { return m_pendingPath; }
  // Whether a pending report (a regular file, not a link) was there when the reporter was made.
  bool hadPendingReportAtStart() const { return m_pendingAtStart; }

  // Replaces the pending report with `size` bytes of `data`: written to a temporary file beside it and
  // renamed over it, so a reader sees the old report or the whole new one. Allocates nothing, so a
  // terminate handler may call it. False when the file could not be written, said in one line; a FIFO,
  // a device, a folder or a link at the temporary file's name is refused at once and left there.
  bool writePendingReport(const char* data, std::size_t size) const noexcept;
  // The longest pending report read: a report is a few kilobytes of frames.
  static constexpr std::size_t kMaxReportBytes = 1 << 20;
  // The pending report's bytes, none when there is none or when it cannot be taken for one (not a
  // regular file, a symbolic link, never followed, longer than kMaxReportBytes): then `problem`, when
  // given, says why.
  std::optional<std::string> readPendingReport(LocalFileProblem* problem = nullptr) const;
  // Removes the pending report; true when none is left.
  bool removePendingReport() const;

 private:
  const std::filesystem::path m_folder;
  const std::string m_pendingPath;
  const std::string m_writingPath;  // the temporary file of writePendingReport
  const std::string m_notKeptLine;  // "<program>: crash report: <m_writingPath> ", made beforehand
  const bool m_pendingAtStart;
  // Writes the line that says the report is not kept, and why.
  void sayNotKept(const OutputFileFailure& failure) const noexcept;
  std::atomic<bool> m_liveReports{true};
};

}  // namespace farview::device
