// The install-tracking stand-in: each connect call is one line of a private journal, the key never.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/TextChecks.h"
#include "device/ProgramLine.h"
#include "device/tracking/InstallTracker.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

constexpr const char* kIdentifier = "12345678-9abc-def0-1234-56789abcdef0";
constexpr const char* kKey = "AbCdEfGhIj0123456789";

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(0, ::stat(path.c_str(), &info));
  return info.st_mode & 07777;
}

TEST(InstallTracker, EachConnectIsRecordedWithoutItsKey) {
  farview::test::ScratchDir scratch;
  const InstallTracker tracker(InstallTracker::journalIn(scratch.path()));
  EXPECT_TRUE(tracker.records().empty());
  // 2026-12-14T16:03:05Z
  const auto when = std::chrono::system_clock::from_time_t(1797264185);
  ASSERT_TRUE(tracker.connect(kIdentifier, kKey, when));
  ASSERT_TRUE(tracker.connect(kIdentifier, "", when + std::chrono::seconds(61)));

  const auto records = tracker.records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("2026-12-14T16:03:05Z", records[0].time);
  EXPECT_EQ(kIdentifier, records[0].identifier);
  EXPECT_TRUE(records[0].keyGiven);
  EXPECT_EQ("2026-12-14T16:04:06Z", records[1].time);
  EXPECT_FALSE(records[1].keyGiven);

  const std::string journal = test::fileBytes(tracker.journal()).value_or("");
  EXPECT_EQ(std::string::npos, journal.find(kKey)) << journal;
  EXPECT_EQ(0600u, modeOf(tracker.journal()));
  EXPECT_EQ(0700u, modeOf(tracker.journal().parent_path()));
}

TEST(InstallTracker, AJournalOpenToOthersIsClosedToThem) {
  farview::test::ScratchDir scratch;
  const auto journal = scratch.path() / "connect.journal";
  std::ofstream(journal) << "not a record\n";
  ASSERT_EQ(0, ::chmod(journal.c_str(), 0644));
  const InstallTracker tracker(journal);
  ASSERT_TRUE(tracker.connect(kIdentifier, kKey));
  EXPECT_EQ(0600u, modeOf(journal));
  ASSERT_EQ(1u, tracker.records().size());  // the line that is no record is skipped
  EXPECT_EQ(kIdentifier, tracker.records()[0].identifier);
}

TEST(InstallTracker, AnIdentifierThatCouldForgeALineIsRefused) {
  farview::test::ScratchDir scratch;
  const InstallTracker tracker(scratch.path() / "connect.journal");
  for (const std::string& identifier :
       {std::string(), std::string("a b"), std::string("a\n2026-01-01T00:00:00Z x key=no"), std::string("a\tb")}) {
    EXPECT_FALSE(tracker.connect(identifier, kKey));
  }
  EXPECT_TRUE(tracker.records().empty());
  // A folder where the journal should be: the call fails, reported as such.
  std::filesystem::create_directories(scratch.path() / "taken");
  EXPECT_FALSE(InstallTracker(scratch.path() / "taken").connect(kIdentifier, kKey));
}

// The journal is read as any file from outside: a FIFO in its place gives no records, at once.
TEST(InstallTracker, AFifoInTheJournalsPlaceGivesNoRecordsWithoutWaiting) {
  farview::test::ScratchDir scratch;
  const auto journal = scratch.path() / "connect.journal";
  ASSERT_EQ(0, ::mkfifo(journal.c_str(), 0600));
  EXPECT_TRUE(InstallTracker(journal).records().empty());
}

// A journal whose last record was cut short (a full disk, the machine stopped mid-write): the next
// record starts a line of its own, and every record before it reads back. The cut bytes stay, as they
// are a whole record when only the line feed was lost.
TEST(InstallTracker, ARecordAfterOneCutShortStartsALineOfItsOwn) {
  const std::string whole = "2026-12-14T16:03:05Z first key=yes\n2026-12-14T16:04:06Z second key=no\n";
  const struct {
    const char* what;
    std::string journal;
    std::vector<std::string> identifiers;  // of the records read back after the call
  } cases[] = {
      {"cut inside a record", whole + "2026-12-14T16:05:0", {"first", "second", "new"}},
      {"cut before its line feed", whole + "2026-12-14T16:05:07Z third key=no", {"first", "second", "third", "new"}},
      {"whole", whole, {"first", "second", "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    farview::test::ScratchDir scratch;
    const InstallTracker tracker(scratch.path() / "connect.journal");
    std::ofstream(tracker.journal()) << c.journal;
    ASSERT_TRUE(tracker.connect("new", kKey, std::chrono::system_clock::from_time_t(1797264185)));
    const std::vector<InstallTracker::Record> records = tracker.records();
    std::vector<std::string> identifiers;
    for (const InstallTracker::Record& record : records) identifiers.push_back(record.identifier);
    EXPECT_EQ(c.identifiers, identifiers);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ("2026-12-14T16:03:05Z", records.back().time);
    EXPECT_EQ(c.journal + (c.journal.back() == '\n' ? "" : "\n") + "2026-12-14T16:03:05Z new key=yes\n",
              test::fileBytes(tracker.journal()));
  }
}

// Limits the size of the files this process writes (RLIMIT_FSIZE, which binds root too) while it lives:
// a write past the limit is cut short there, and the next fails (EFBIG, SIGXFSZ ignored meanwhile), as
// on a full disk.
class FileSizeLimit {
 public:
  FileSizeLimit() : m_signal(std::signal(SIGXFSZ, SIG_IGN)) { EXPECT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &m_old)); }
  ~FileSizeLimit() {
    lift();
    std::signal(SIGXFSZ, m_signal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  void limit(rlim_t bytes) {
    rlimit limited = m_old;
    limited.rlim_cur = bytes;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
  }
  void lift() { EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &m_old)); }

 private:
  rlimit m_old{};
  void (*m_signal)(int);
};

// A call that cannot be recorded, at whatever step, is said in one line however many calls fail, and
// once more when recording works again; nothing recorded before is lost.
TEST(InstallTracker, RecordingThatFailsIsSaidOnceUntilItWorksAgain) {
  std::string records;
  for (int i = 0; i < 100; ++i) records += "2026-12-14T16:03:05Z earlier key=yes\n";
  FileSizeLimit sizeLimit;
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& journal)> fail;
    std::function<void(const std::filesystem::path& journal)> mend;
    bool folder;          // the line names the journal's folder rather than the journal
    std::string line;     // after "install tracking: <folder or journal>"
    std::size_t records;  // the records there before
  } cases[] = {
      {"a file where the folder belongs",
       [](const std::filesystem::path& journal) { std::ofstream(journal.parent_path()) << "not a folder"; },
       [](const std::filesystem::path& journal) { std::filesystem::remove(journal.parent_path()); },
       true, std::string(" cannot be made (") + std::strerror(ENOTDIR) + ")", 0},
      {"a folder in the journal's place",
       [](const std::filesystem::path& journal) { std::filesystem::create_directories(journal / "inside"); },
       [](const std::filesystem::path& journal) { std::filesystem::remove_all(journal); }, false,
       " is not a regular file", 0},
      // The first failing call writes part of its record; the record after the mend is read all the same.
      {"a write cut short, then refused",
       [&](const std::filesystem::path& journal) {
         std::filesystem::create_directories(journal.parent_path());
         std::ofstream(journal) << records;
         sizeLimit.limit(records.size() + 20);
       },
       [&](const std::filesystem::path&) { sizeLimit.lift(); },
       false, std::string(" cannot be written (") + std::strerror(EFBIG) + ")", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    farview::test::ScratchDir scratch;
    const InstallTracker tracker(InstallTracker::journalIn(scratch.path()));
    const std::string failing =
        c.folder ? "the folder " + tracker.journal().parent_path().string() : tracker.journal().string();
    c.fail(tracker.journal());
    ::testing::internal::CaptureStderr();
    for (int call = 0; call < 3; ++call) EXPECT_FALSE(tracker.connect(kIdentifier, kKey));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(programName() + ": install tracking: " + failing + c.line + "; the connect call is not recorded\n", log);
    c.mend(tracker.journal());
    ::testing::internal::CaptureStderr();
    for (int call = 0; call < 2; ++call) EXPECT_TRUE(tracker.connect(kIdentifier, kKey));
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(programName() + ": install tracking: " + tracker.journal().string() + " is written again\n", log);
    EXPECT_EQ(c.records + 2, tracker.records().size());
  }
}

}  // namespace
}  // namespace farview::device
