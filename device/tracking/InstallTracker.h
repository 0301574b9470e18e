#pragma once
// The device's install-tracking client: the application makes one connect call at launch with its
// identifier for the service and its secret key. This stand-in sends nothing; it appends the call to
// a private journal (mode 0600 in a 0700 folder): one line per call, "<UTC time> <identifier> key=yes"
// (or "key=no" when no key came). The key itself is never written or kept.
// Threads: any; each call opens, appends and closes the journal, one line per write.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace farview::device {

class InstallTracker {
 public:
  struct Record {
    std::string time;  // "YYYY-MM-DDTHH:MM:SSZ"
    std::string identifier;
    bool keyGiven = false;
  };

  // Keeps its journal in `journal`.
  explicit InstallTracker(std::filesystem::path journal) : m_journal(std::move(journal)) {}
  // The application's journal: "Tracking/connect.journal" in the data folder.
  static std::filesystem::path journalIn(const std::filesystem::path& dataRoot) {
    return dataRoot / "Tracking" / "connect.journal";
  }

  // Records the connect call. False when the journal cannot be written or the identifier is empty or
  // holds a blank or control character (nothing is recorded then). A journal that cannot be opened,
  // or anything but a regular file in its place (a FIFO, a device, a folder, a link; never waited
  // on), is said in one line.
  bool connect(const std::string& identifier, const std::string& key,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

  // A journal longer than this is not read by records().
  static constexpr std::size_t kMaxJournalBytes = 4 << 20;

  // The recorded calls, oldest first; lines that are not records are skipped. None when the journal
  // cannot be read (missing, not a regular file, a link, longer than kMaxJournalBytes).
  std::vector<Record> records() const;
  const std::filesystem::path& journal() const { return m_journal; }

 private:
  const std::filesystem::path m_journal;
};

}  // namespace farview::device
