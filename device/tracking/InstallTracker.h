#pragma once
// The device's install-tracking client: the application makes one connect call at launch with its
// identifier for the service and its secret key. This stand-in sends nothing; it appends the call to
// a private journal (mode 0600 in a 0700 folder): one line per call, "<UTC time> <identifier> key=yes"
// (or "key=no" when no key came). The key itself is never written or kept. A call that cannot be
// recorded, at whatever step, is said in one line when that starts and one when recording works again.
// Threads: any; each call opens, appends and closes the journal, one record per write; m_failure
// guards its own state.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "device/RepeatedFailure.h"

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

  // Records the connect call, on a line of its own even after a record cut short. False when the
  // journal cannot be written or the identifier is empty or holds a blank or control character
  // (nothing is recorded then). A folder that cannot be made, a journal that cannot be opened or
  // written, or anything but a regular file in its place (a FIFO, a device, a folder, a link; never
  // waited on), is said in one line, not again at each call while it lasts.
  bool connect(const std::string& identifier, const std::string& key,
               std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

  // A journal longer than this is not read by records().
  static constexpr std::size_t kMaxJournalBytes = 4 << 20;

  // The recorded calls, oldest first; lines that are not records are skipped. None when the journal
  // cannot be read (missing, not a regular file, a link, longer than kMaxJournalBytes).
  std::vector<Record> records() const;
  const std::filesystem::path& journal() const { return m_journal; }

 private:
  // Appends `record` to the journal; what failed in words ("<path> cannot be written (...)"), empty
  // when it is recorded.
  std::string append(const std::string& record) const;

  const std::filesystem::path m_journal;
  mutable RepeatedFailure m_failure;
};

}  // namespace farview::device
