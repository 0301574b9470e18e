#include "device/crash/CrashReporter.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "device/ProgramLine.h"
#include "device/crash/CrashReport.h"
#include "device/store/DataFolder.h"

namespace farview::device {

namespace {

// What `configure` and `shared` share. Made on first use and never destroyed: a throw in a static
// initialiser or in the exit handlers may ask for the reporter.
struct Shared {
  std::mutex mutex;
  std::filesystem::path configuredRoot;  // guarded by mutex
  CrashReporter* reporter = nullptr;     // guarded by mutex
};

Shared& theShared() {
  static Shared* const shared = new Shared();
  return *shared;
}

// Whether a regular file is at `path`; a link is not followed (the report leaves the machine, a file
// it points to must not).
bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

CrashReporter::CrashReporter(std::filesystem::path folder)
    : m_folder(std::move(folder)),
      m_pendingPath((m_folder / "pending.report").string()),
      m_writingPath((m_folder / "pending.report.writing").string()),
      m_notKeptLine(programName() + ": crash report: " + m_writingPath + " "),
      m_pendingAtStart((makePrivateFolder(m_folder), fileExists(m_pendingPath))) {}

bool CrashReporter::configure(std::filesystem::path dataRoot) {
  Shared& shared = theShared();
  std::lock_guard lock(shared.mutex);
  if (shared.reporter != nullptr) return false;
  shared.configuredRoot = std::move(dataRoot);
  return true;
}

CrashReporter& CrashReporter::shared() {
  Shared& shared = theShared();
  std::lock_guard lock(shared.mutex);
  if (shared.reporter == nullptr) {
    const std::filesystem::path root = shared.configuredRoot.empty() ? DataFolder::defaultRoot() : shared.configuredRoot;
    shared.reporter = new CrashReporter(root / "CrashReports");  // lives as long as the process
  }
  return *shared.reporter;
}

std::shared_ptr<const std::string> CrashReporter::liveReport(std::size_t skip) const {
  if (!m_liveReports.load()) return nullptr;
  std::string report = captureCrashReport(skip + 1);  // leaves out this function too
  if (report.empty()) return nullptr;
  return std::make_shared<const std::string>(std::move(report));
}

bool CrashReporter::writePendingReport(const char* data, std::size_t size) const noexcept {
  // One writer at a time (a mutex allocates nothing): a second thread that terminates meanwhile waits
  // here, and whichever ends the process leaves a whole report behind.
  static std::mutex writing;
  std::lock_guard lock(writing);
  OutputFileFailure failure;
  const int fd = openOutputFile(m_writingPath.c_str(), {false, false, 0600}, &failure);
  if (fd < 0) {
    // What stands at the temporary name is not ours to remove.
    sayNotKept(failure);
    return false;
  }
  const auto failed = [&failure](int error) {
    failure = {OutputFileFailure::Kind::System, error};
    return false;
  };
  bool ok = true;
  if (const int error = writeAll(fd, data, size); error != 0) ok = failed(error);
  if (ok && ::fsync(fd) != 0) ok = failed(errno);
  if (::close(fd) != 0 && ok) ok = failed(errno);
  if (ok && ::rename(m_writingPath.c_str(), m_pendingPath.c_str()) != 0) ok = failed(errno);
  if (!ok) {
    ::unlink(m_writingPath.c_str());
    sayNotKept(failure);
  }
  return ok;
}

void CrashReporter::sayNotKept(const OutputFileFailure& failure) const noexcept {
  // One write of pieces at hand: nothing is allocated.
  const char* refusal = outputFileRefusal(failure);
  const char* reason = refusal != nullptr ? refusal : "cannot be written (";
  const char* cause = refusal != nullptr ? "" : std::strerror(failure.error);
  const char* end = refusal != nullptr ? "; the report of this crash is not kept\n"
                                       : "); the report of this crash is not kept\n";
  iovec pieces[] = {{const_cast<char*>(m_notKeptLine.data()), m_notKeptLine.size()},
                    {const_cast<char*>(reason), std::strlen(reason)},
                    {const_cast<char*>(cause), std::strlen(cause)},
                    {const_cast<char*>(end), std::strlen(end)}};
  static_cast<void>(::writev(STDERR_FILENO, pieces, 4));
}

std::optional<std::string> CrashReporter::readPendingReport(LocalFileProblem* problem) const {
  return readLocalFile(m_pendingPath, {kMaxReportBytes, false, {}}, problem);
}

bool CrashReporter::removePendingReport() const {
  return ::unlink(m_pendingPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace farview::device
