#include "device/tracking/InstallTracker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  if (!isPlainWord(identifier)) return false;
  const std::string problem = append(utcText(now) + " " + identifier + (key.empty() ? " key=no\n" : " key=yes\n"));
  if (!problem.empty()) {
    m_failure.failed("install tracking: " + problem + "; the connect call is not recorded");
    return false;
  }
  m_failure.succeeded("install tracking: " + m_journal.string() + " is written again");
  return true;
}

std::string InstallTracker::append(const std::string& record) const {
  const std::filesystem::path folder = m_journal.parent_path();
  if (!makePrivateFolder(folder)) {
    return "the folder " + folder.string() + " cannot be made (" + std::strerror(errno) + ")";
  }
  OutputFileFailure failure;
  const int fd = openOutputFile(m_journal.c_str(), {true, false, 0600, true}, &failure);
  if (fd < 0) return m_journal.string() + " " + outputFileReason(failure);
  std::string problem;
  const auto failed = [&](const char* step, int error) {
    problem = m_journal.string() + " cannot be " + step + " (" + std::strerror(error) + ")";
  };
  // A journal left open to others (made by hand, or by an older build) is closed to them first.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    failed("closed to others", errno);
  }
  // A record cut short (a full disk) leaves its line open: the next one starts a line of its own. What
  // was written of the cut one stays, as it is the whole record but for its line feed when only that
  // was lost; a line that is no record is skipped by the reader.
  std::string bytes = record;
  char last = '\n';
  if (problem.empty() && info.st_size > 0) {
    const ssize_t read = ::pread(fd, &last, 1, info.st_size - 1);
    if (read < 0) failed("read", errno);
    if (read == 1 && last != '\n') bytes.insert(0, 1, '\n');
  }
  // One write for the record, so that records of several processes do not mix.
  if (problem.empty()) {
    if (const int error = writeAll(fd, bytes.data(), bytes.size()); error != 0) failed("written", error);
  }
  if (::close(fd) != 0 && problem.empty()) failed("written", errno);
  return problem;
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
