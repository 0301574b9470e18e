#include "device/tracking/InstallTracker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <sstream>

#include "device/LocalFile.h"
#include "device/OutputFile.h"
#include "device/ProgramLine.h"
#include "device/store/DataFolder.h"

namespace farview::device {

namespace {

bool isPlainWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::string utcText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

bool InstallTracker::connect(const std::string& identifier, const std::string& key,
                             std::chrono::system_clock::time_point now) const {
  if (!isPlainWord(identifier) || !makePrivateFolder(m_journal.parent_path())) return false;
  const std::string line = utcText(now) + " " + identifier + (key.empty() ? " key=no\n" : " key=yes\n");
  OutputFileFailure failure;
  const int fd = openOutputFile(m_journal.c_str(), {true, false, 0600}, &failure);
  if (fd < 0) {
    writeProgramLine("install tracking: " + m_journal.string() + " " + outputFileReason(failure) +
                     "; the connect call is not recorded");
    return false;
  }
  // A journal left open to others (made by hand, or by an older build) is closed to them first.
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && ((info.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
  ssize_t written = -1;
  while (ok && (written = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  ok = ok && written == static_cast<ssize_t>(line.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

std::vector<InstallTracker::Record> InstallTracker::records() const {
  std::vector<Record> records;
  // Outside input like any file read: without blocking, a regular file, within a bound.
  const std::optional<std::string> content = readLocalFile(m_journal.string(), {kMaxJournalBytes, false, {}});
  if (!content) return records;
  std::istringstream lines(*content);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Record record;
    std::string key;
    std::string rest;
    if (!(fields >> record.time >> record.identifier >> key) || (fields >> rest)) continue;
    if (key != "key=yes" && key != "key=no") continue;
    record.keyGiven = key == "key=yes";
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace farview::device
