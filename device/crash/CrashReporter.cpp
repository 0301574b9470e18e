#include "device/crash/CrashReporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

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

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

CrashReporter::CrashReporter(std::filesystem::path folder)
    : m_folder(std::move(folder)),
      m_pendingPath((m_folder / "pending.report").string()),
      m_writingPath((m_folder / "pending.report.writing").string()),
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
  const int fd = ::open(m_writingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool ok = fd >= 0;
  for (std::size_t written = 0; ok && written < size;) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<std::size_t>(n);
  }
  if (fd >= 0) {
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
  }
  ok = ok && ::rename(m_writingPath.c_str(), m_pendingPath.c_str()) == 0;
  if (!ok) ::unlink(m_writingPath.c_str());
  return ok;
}

std::optional<std::string> CrashReporter::readPendingReport(LocalFileProblem* problem) const {
  return readLocalFile(m_pendingPath, {kMaxReportBytes, true, {}}, problem);
}

bool CrashReporter::removePendingReport() const {
  return ::unlink(m_pendingPath.c_str()) == 0 || errno == ENOENT;
}

}  // namespace farview::device
