// The install-tracking stand-in: each connect call is one line of a private journal, the key never.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/TextChecks.h"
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

}  // namespace
}  // namespace farview::device
