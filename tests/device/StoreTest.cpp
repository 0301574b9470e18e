/*
 * Tests the on-disk stores. UserDefaults must write binary property lists, keep entries it cannot
 * read, and merge changes made while its file was unreadable. Keychain must report status codes,
 * and both stores must handle damaged, unreadable, unwritable and oversized files. Python's
 * plistlib serves as an outside reader and writer to check the file format. The `damages` table
 * gives every test a shared set of broken files, and InjectedFileError makes reads fail for a
 * passing reason. Standard error is captured and its lines counted to check that each failure is
 * reported once. RepeatedFailure's change-only reporting and DataFolder's moveAside and private
 * folders are checked last.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "device/ProgramLine.h"
#include "device/RepeatedFailure.h"
#include "device/store/DataFolder.h"
#include "device/store/Keychain.h"
#include "device/store/UserDefaults.h"
#include "tests/support/InjectedFileError.h"
#include "tests/support/SharedReferences.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TextChecks.h"

namespace farview::device {
namespace {

using test::count;
using test::setAside;

// Returns the permission bits, including setuid, setgid and sticky, or -1 when stat fails, so a
// missing path never equals 0600 or 0700.
int modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Runs the script with one argument; a nonzero exit fails the current test, but the output is
// still returned for further checks.
std::string python(const std::string& script, const std::string& argument) {
  const test::ProcessResult result = test::runPython(script, {argument});
  EXPECT_EQ(0, result.status) << script;
  return result.output;
}

TEST(UserDefaults, WritesABinaryPropertyListThatPythonReadsWithItsTypes) {
  test::ScratchDir temp;
  // Neither parent folder exists yet; the mode checks below show that synchronize creates both,
  // with mode 0700.
  const std::filesystem::path file = temp.path() / "data" / "Preferences" / "app.plist";
  {
    UserDefaults defaults(file);
    defaults.setString("UID[broker.example]", "u-123");
    defaults.setBool("ValidAccount", true);
    defaults.setInteger("launches", 42);
    defaults.setInteger("offset", -7);
    defaults.setDouble("lastPrompt", 1.5);
    // The length-taking constructor keeps the embedded NUL; a plain literal would stop at it.
    defaults.setData("blob", std::string("\0\x01\xFF", 3));
    ASSERT_TRUE(defaults.synchronize());
  }
  // Python checks the binary header and prints each key with its Python type, so ints, bools,
  // floats and bytes are shown to be stored as those types rather than as strings.
  const std::string types = python(
      "import plistlib, sys\n"
      "with open(sys.argv[1], 'rb') as f: data = f.read()\n"
      "assert data.startswith(b'bplist00')\n"
      "d = plistlib.loads(data)\n"
      "for k in sorted(d): print(k, type(d[k]).__name__, repr(d[k]))\n",
      file.string());
  // Python sorts uppercase before lowercase, so "UID[...]" and "ValidAccount" come first.
  EXPECT_EQ(
      "UID[broker.example] str 'u-123'\n"
      "ValidAccount bool True\n"
      "blob bytes b'\\x00\\x01\\xff'\n"
      "lastPrompt float 1.5\n"
      "launches int 42\n"
      "offset int -7\n",
      types);

  EXPECT_EQ(0600, modeOf(file));
  EXPECT_EQ(0700, modeOf(file.parent_path()));
  EXPECT_EQ(0700, modeOf(file.parent_path().parent_path()));
  // Written through a temporary file that was renamed: nothing else is left in the folder.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(file.parent_path()), {}));

  // A fresh instance on the same file reads each typed value back.
  UserDefaults again(file);
  EXPECT_EQ("u-123", again.stringForKey("UID[broker.example]"));
  EXPECT_EQ(true, again.boolForKey("ValidAccount"));
  EXPECT_EQ(-7, again.integerForKey("offset"));
  EXPECT_EQ(1.5, again.doubleForKey("lastPrompt"));
  EXPECT_EQ(std::string("\0\x01\xFF", 3), again.dataForKey("blob"));
  EXPECT_EQ(std::nullopt, again.stringForKey("launches"));  // a reader answers only for its own kind
}

TEST(UserDefaults, KeepsEntriesItDoesNotReadAndSurvivesADamagedFile) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "app.plist";
  // Writes an XML property list holding a list and a date, kinds this test never sets through
  // UserDefaults, next to a string.
  python(
      "import plistlib, sys, datetime\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "    plistlib.dump({'list': [1, 'two'], 'when': datetime.datetime(2020, 1, 2), 'name': 'x'}, f,\n"
      "                  fmt=plistlib.FMT_XML)\n",
      file.string());
  {
    UserDefaults defaults(file);
    EXPECT_EQ("x", defaults.stringForKey("name"));
    // After the removal, the rewritten file still holds "list" and "when", so entries the store
    // does not read are written back unchanged, while the removed one is gone.
    defaults.remove("name");
    ASSERT_TRUE(defaults.synchronize());
  }
  EXPECT_EQ("list [1, 'two']\nwhen 2020-01-02 00:00:00\n",
            python("import plistlib, sys\n"
                   "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                   "for k in sorted(d): print(k, d[k])\n",
                   file.string()));

  // A binary header followed by junk; the reader must not accept it.
  std::ofstream(file, std::ios::trunc) << "bplist00 this is not a property list";
  UserDefaults damaged(file);
  EXPECT_FALSE(damaged.hasKey("list"));
  damaged.setString("k", "v");
  // A damaged file does not stop saving; the new file reads back at once.
  ASSERT_TRUE(damaged.synchronize());
  EXPECT_EQ("v", UserDefaults(file).stringForKey("k"));
}

TEST(Keychain, KeepsItsStatusCodesAndAPrivateFile) {
  test::ScratchDir temp;
  // keychainFile() places the file two folders below temp; the checks below show both folders made
  // with mode 0700.
  const std::filesystem::path file = DataFolder(temp.path() / "farview").keychainFile();
  Keychain keychain(file);
  const Keychain::Query item{"com.farview.browser", "UID[h]", "UID[h]"};
  // Differs from `item` only in its last field, and that is enough for every lookup to miss.
  const Keychain::Query other{"com.farview.browser", "UID[h]", "UID[other]"};
  std::string data;

  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(item, &data));
  // A miss on a missing file creates nothing.
  EXPECT_FALSE(std::filesystem::exists(file));  // a read writes nothing
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(item, "first", true));
  // A duplicate add leaves the stored "first" in place, as the read below shows.
  EXPECT_EQ(Keychain::STATUS_DUPLICATE_ITEM, keychain.add(item, "second", true));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(other, &data));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.update(other, "x"));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.copyMatching(item, &data));
  EXPECT_EQ("first", data);
  // The value with an embedded NUL survives a round trip through a second Keychain on the same
  // file.
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.update(item, std::string("a\0b", 3)));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).copyMatching(item, &data));
  EXPECT_EQ(std::string("a\0b", 3), data);
  EXPECT_EQ(0600, modeOf(file));
  EXPECT_EQ(0700, modeOf(file.parent_path()));
  EXPECT_EQ(0700, modeOf(file.parent_path().parent_path()));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.remove(item));
  // Removing an item twice: the second time reports not found.
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.remove(item));
}

std::string randomBytes(std::size_t size) {
  // A fixed seed of 7 makes every call return the same bytes, so the checker built with a second
  // call matches what the maker wrote.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// A dictionary whose one entry nests far deeper than any store's (900 KB, within the bound).
std::string deepXml() {
  std::string text = "<plist><dict><key>a</key>";
  // 60,000 opening tags of 7 bytes and 60,000 closing tags of 8 bytes make 900,000 bytes, below
  // the stores' bound of 1 MiB.
  for (int i = 0; i < 60000; ++i) text += "<array>";
  for (int i = 0; i < 60000; ++i) text += "</array>";
  return text + "</dict></plist>";
}

// Every kind of damage that can stand where a store's file belongs, made at `file`; `look` tells the
// thing moved aside from the original afterwards.
struct Damage {
  // Label used in SCOPED_TRACE.
  const char* what;
  std::function<void(const std::filesystem::path& file)> make;
  std::function<bool(const std::filesystem::path& aside)> look;
};

// validFile is the content of a working store file, used as a link target; maxBytes is the store's
// read bound; dictionary is passed on to test::sharedReferences.
std::vector<Damage> damages(const std::string& validFile, std::size_t maxBytes, bool dictionary) {
  const auto isText = [](const std::string& text) {
    return [text](const std::filesystem::path& aside) { return test::fileBytes(aside) == text; };
  };
  return {
      {"random bytes", [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << randomBytes(512); },
       isText(randomBytes(512))},
      {"an empty file", [](const std::filesystem::path& f) { std::ofstream{f}; }, isText("")},
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(0, ::mkfifo(f.c_str(), 0600)); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_fifo(std::filesystem::symlink_status(aside)); }},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "inside"); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_directory(aside / "inside"); }},
      {"a file longer than the bound",
       [maxBytes](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << std::string(maxBytes + 1, 'x'); },
       [maxBytes](const std::filesystem::path& aside) { return std::filesystem::file_size(aside) == maxBytes + 1; }},
      {"a small list of shared values that unfolds past the bound when written",
       [dictionary](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << test::sharedReferences(dictionary); },
       isText(test::sharedReferences(dictionary))},
      {"a property list of another kind",
       [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << "<plist><string>x</string></plist>"; },
       isText("<plist><string>x</string></plist>")},
      {"a dictionary nested 60,000 deep",
       [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << deepXml(); }, isText(deepXml())},
      {"a link to itself", [](const std::filesystem::path& f) { std::filesystem::create_symlink(f.filename(), f); },
       [](const std::filesystem::path& aside) { return std::filesystem::is_symlink(aside); }},
      {"a link to a valid file",
       [validFile](const std::filesystem::path& f) {
         // A sibling named with ".target" holds a valid file; the keychain treats the link to it
         // as damage all the same.
         const std::filesystem::path target = f.string() + ".target";
         std::ofstream(target, std::ios::binary) << validFile;
         std::filesystem::create_symlink(target, f);
       },
       [](const std::filesystem::path& aside) { return std::filesystem::is_symlink(aside); }},
  };
}

TEST(Keychain, ADamagedFileIsMovedAsideOnceAndTheKeychainStartsEmpty) {
  const Keychain::Query item{"com.farview.browser", "Setting[Password]", "Setting[Password]"};
  std::string valid;
  {
    test::ScratchDir temp;
    Keychain keychain(temp.path() / "k.plist");
    ASSERT_EQ(Keychain::STATUS_SUCCESS, keychain.add(item, "linked", true));
    // The valid file is made in its own scratch folder, so only its bytes are carried into the
    // damage table.
    valid = test::fileBytes(temp.path() / "k.plist").value_or("");
  }
  for (const Damage& damage : damages(valid, Keychain::kMaxFileBytes, false)) {
    SCOPED_TRACE(damage.what);
    test::ScratchDir temp;
    const std::filesystem::path file = DataFolder(temp.path() / "farview").keychainFile();
    // The parent folder must exist before damage.make can put an entry at the path.
    ASSERT_TRUE(makePrivateFolder(file.parent_path()));
    damage.make(file);
    Keychain keychain(file);
    std::string data;
    ::testing::internal::CaptureStderr();
    // Never the linked file's item; the damage is said once, however often the keychain is asked.
    for (int read = 0; read < 5; ++read) EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(item, &data));
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Saving works again at once.
    EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(item, "typed", true));
    EXPECT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).copyMatching(item, &data));
    EXPECT_EQ("typed", data);
    // After the add, the path holds a regular file again, not the link, FIFO or folder that was
    // there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));

    // Five failed reads and one write leave exactly one moved-aside entry.
    const std::vector<std::filesystem::path> aside = setAside(file);
    ASSERT_EQ(1u, aside.size());
    EXPECT_TRUE(damage.look(aside[0]));  // kept as it was, never deleted
    EXPECT_EQ(1u, count(log, "keychain: the keychain file is damaged")) << log;
    EXPECT_EQ(1u, count(log, "moved aside to " + aside[0].string())) << log;
    // Each line is prefixed with the program name and "keychain: ".
    EXPECT_TRUE(log.starts_with(programName() + ": keychain: ")) << log;
  }
}

TEST(Keychain, AFileThatCannotBeWrittenOrMovedIsSaidOnceUntilItWorksAgain) {
  const Keychain::Query item{"com.farview.browser", "UID[h]", "UID[h]"};
  test::ScratchDir temp;
  const std::filesystem::path root = temp.path() / "farview";
  ASSERT_TRUE(makePrivateFolder(root));
  // The keychain's folder is a link to nowhere: nothing to read, and no file can be made there, even
  // for root, whom permissions do not stop.
  std::filesystem::create_symlink(temp.path() / "gone", root / "Keychain");
  Keychain keychain(DataFolder(root).keychainFile());
  ::testing::internal::CaptureStderr();
  // Six failing adds all return STATUS_IO, but only the first is logged.
  for (int save = 0; save < 6; ++save) EXPECT_EQ(Keychain::STATUS_IO, keychain.add(item, "u", true));
  std::filesystem::remove(root / "Keychain");
  // Once the link is gone the folder can be made; the add succeeds, and the next add finds the
  // item it stored.
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(item, "u", true));
  EXPECT_EQ(Keychain::STATUS_DUPLICATE_ITEM, keychain.add(item, "u", true));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "keychain: cannot make the folder " + (root / "Keychain").string())) << log;
  EXPECT_EQ(1u, count(log, "what is saved in the keychain is not kept")) << log;
  EXPECT_EQ(1u, count(log, "is written again")) << log;
  // Two lines in all: the failure line, which holds both failure phrases, and the recovery line.
  EXPECT_EQ(2u, count(log, "\n")) << log;

  // A file where the keychain's folder belongs: the keychain file cannot be read, and nothing is
  // written in its place until that ends.
  test::ScratchDir other;
  { std::ofstream(other.path() / "Keychain") << "a file where the folder belongs"; }
  // The parent of this path is a regular file, so opening the keychain fails with "Not a
  // directory".
  Keychain stuck(other.path() / "Keychain" / "keychain.plist");
  std::string data;
  ::testing::internal::CaptureStderr();
  for (int read = 0; read < 6; ++read) EXPECT_EQ(Keychain::STATUS_IO, stuck.copyMatching(item, &data));
  EXPECT_EQ(Keychain::STATUS_IO, stuck.add(item, "u", true));
  std::filesystem::remove(other.path() / "Keychain");
  // With the blocking file removed, the read reports an empty keychain instead of an I/O error,
  // and the recovery is logged.
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, stuck.copyMatching(item, &data));
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "keychain: the keychain file cannot be read (cannot open " +
                               (other.path() / "Keychain" / "keychain.plist").string() + ": Not a directory)"))
      << log;
  EXPECT_EQ(1u, count(log, "is usable again")) << log;
  EXPECT_EQ(2u, count(log, "\n")) << log;

  // A damaged file that cannot be moved: one of the system's, where nothing can be renamed.
  Keychain system("/proc/self/comm");
  ::testing::internal::CaptureStderr();
  // The file's content is not a property list, so every read returns STATUS_DECODE; moving it
  // aside fails, and that is reported in the same single line.
  for (int read = 0; read < 6; ++read) EXPECT_EQ(Keychain::STATUS_DECODE, system.copyMatching(item, &data));
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "keychain: the keychain file is damaged (/proc/self/comm is not a property list) and "
                           "cannot be moved aside (")) << log;
  EXPECT_EQ(1u, count(log, "\n")) << log;
}

// The keychain's file holds a saved item; while reading it fails for a passing reason, it stays as it
// is, every operation fails and none writes; the next read that succeeds finds the item again.
TEST(Keychain, AFileThatCannotBeReadForAPassingReasonIsKeptAndNotWrittenUntilItIsRead) {
  const Keychain::Query item{"com.farview.browser", "Setting[Password]", "Setting[Password]"};
  const Keychain::Query other{"com.farview.browser", "UID[h]", "UID[h]"};
  // Each entry names a file step, an errno and a label.
  for (const test::PassingError& error : test::passingErrors()) {
    SCOPED_TRACE(error.what);
    test::ScratchDir temp;
    const std::filesystem::path file = DataFolder(temp.path() / "farview").keychainFile();
    // A separate Keychain writes the item first; `saved` keeps the file's bytes to prove later
    // that nothing changed.
    ASSERT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).add(item, "saved", true));
    const std::optional<std::string> saved = test::fileBytes(file);
    Keychain keychain(file);
    std::string data;
    ::testing::internal::CaptureStderr();
    {
      // Reads fail at error.step with error.error while `injected` is in scope; once the block
      // ends, the file reads normally again.
      const test::InjectedFileError injected(file, error.step, error.error);
      for (int read = 0; read < 3; ++read) EXPECT_EQ(Keychain::STATUS_IO, keychain.copyMatching(item, &data));
      EXPECT_EQ(Keychain::STATUS_IO, keychain.add(other, "new", true));
      EXPECT_EQ(Keychain::STATUS_IO, keychain.update(item, "changed"));
      EXPECT_EQ(Keychain::STATUS_IO, keychain.remove(item));
    }
    // The file is unchanged and nothing is moved aside: a passing error is not treated as damage.
    EXPECT_EQ(saved, test::fileBytes(file));
    EXPECT_TRUE(setAside(file).empty());
    EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.copyMatching(item, &data));
    EXPECT_EQ("saved", data);
    // After a successful read, writes work again.
    EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(other, "new", true));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).copyMatching(item, &data));
    EXPECT_EQ("saved", data);
    EXPECT_EQ(1u, count(log, "keychain: the keychain file cannot be read (")) << log;
    EXPECT_EQ(1u, count(log, std::strerror(error.error))) << log;
    EXPECT_EQ(1u, count(log, "is usable again")) << log;
    // Two lines: the failure and the recovery.
    EXPECT_EQ(2u, count(log, "\n")) << log;
  }
}

TEST(UserDefaults, ADamagedFileIsMovedAsideAndTheDefaultsStartEmpty) {
  std::string valid;
  {
    test::ScratchDir temp;
    UserDefaults defaults(temp.path() / "d.plist");
    defaults.setString("UID[h]", "linked");
    ASSERT_TRUE(defaults.synchronize());
    valid = test::fileBytes(temp.path() / "d.plist").value_or("");
  }
  for (const Damage& damage : damages(valid, UserDefaults::kMaxFileBytes, true)) {
    // Links are followed here: a link to a valid file is read, and written over at the next save.
    if (std::string(damage.what) == "a link to a valid file") continue;
    SCOPED_TRACE(damage.what);
    test::ScratchDir temp;
    // The file sits two folders below temp, made by makePrivateFolder on the next line.
    const std::filesystem::path file = DataFolder(temp.path() / "farview").userDefaultsFile("app");
    ASSERT_TRUE(makePrivateFolder(file.parent_path()));
    damage.make(file);
    ::testing::internal::CaptureStderr();
    UserDefaults defaults(file);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(defaults.hasKey("UID[h]"));
    defaults.setString("k", "v");
    EXPECT_TRUE(defaults.synchronize());
    // A fresh instance reads what the synchronize wrote in place of the damaged file.
    EXPECT_EQ("v", UserDefaults(file).stringForKey("k"));
    const std::vector<std::filesystem::path> aside = setAside(file);
    ASSERT_EQ(1u, aside.size());
    EXPECT_TRUE(damage.look(aside[0]));
    EXPECT_EQ(1u, count(log, "user defaults: the file is damaged")) << log;
    EXPECT_EQ(1u, count(log, "moved aside to " + aside[0].string())) << log;
  }
}

// The user defaults' file holds three values; while reading it fails for a passing reason, it stays
// as it is and no synchronize writes it; the first that reads it writes what was set and removed
// meanwhile over its values.
TEST(UserDefaults, AFileThatCannotBeReadForAPassingReasonIsKeptAndWrittenOnlyOnceRead) {
  for (const test::PassingError& error : test::passingErrors()) {
    SCOPED_TRACE(error.what);
    test::ScratchDir temp;
    const std::filesystem::path file = DataFolder(temp.path() / "farview").userDefaultsFile("app");
    {
      UserDefaults defaults(file);
      defaults.setString("UID[h]", "kept");
      defaults.setInteger("launches", 3);
      defaults.setString("old", "x");
      ASSERT_TRUE(defaults.synchronize());
    }
    const std::optional<std::string> saved = test::fileBytes(file);
    ::testing::internal::CaptureStderr();
    // Held in an optional so it can be constructed while the error is injected and used after the
    // injection ends.
    std::optional<UserDefaults> defaults;
    {
      const test::InjectedFileError injected(file, error.step, error.error);
      defaults.emplace(file);
      // The file could not be read, so its key is missing for now.
      EXPECT_FALSE(defaults->hasKey("UID[h]"));
      defaults->setInteger("launches", 4);
      defaults->setString("new", "v");
      defaults->remove("old");
      // Every synchronize fails while the file is unread, and the file's bytes stay as they were.
      for (int save = 0; save < 3; ++save) EXPECT_FALSE(defaults->synchronize());
    }
    EXPECT_EQ(saved, test::fileBytes(file));
    EXPECT_TRUE(setAside(file).empty());
    // The first synchronize after the injection reads the file and writes the changes over it.
    EXPECT_TRUE(defaults->synchronize());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("kept", defaults->stringForKey("UID[h]"));
    const UserDefaults again(file);
    EXPECT_EQ("kept", again.stringForKey("UID[h]"));
    // The 4 set while unread replaces the file's 3; "old" was removed, and "UID[h]" comes from the
    // file.
    EXPECT_EQ(4, again.integerForKey("launches"));
    EXPECT_EQ("v", again.stringForKey("new"));
    EXPECT_FALSE(again.hasKey("old"));
    EXPECT_EQ(1u, count(log, "user defaults: the file cannot be read (")) << log;
    EXPECT_EQ(1u, count(log, std::strerror(error.error))) << log;
    EXPECT_EQ(1u, count(log, "user defaults: " + file.string() + " is read again")) << log;
    EXPECT_EQ(2u, count(log, "\n")) << log;
  }
}

// While the file is unread, each value set says how it meets the file's once the file reads: a choice
// goes over it, a value made up from nothing gives way to it (and stays where the file has none), the
// last set deciding; a removal removes it.
TEST(UserDefaults, AValueMadeUpWhileTheFileIsUnreadNeverReplacesTheFilesValue) {
  using Origin = UserDefaults::Origin;
  struct Case {
    const char* key;
    // The value written beforehand, or none when the file has no such key.
    std::optional<std::int64_t> inFile;
    std::function<void(UserDefaults&, const std::string&)> whileUnread;
    // The value expected after the file is read and merged, or none when the key must be gone.
    std::optional<std::int64_t> after;
  };
  const Case cases[] = {
      {"made up over the file's", 2, [](UserDefaults& d, const std::string& k) { d.setInteger(k, 1, Origin::MadeUp); },
       2},
      {"made up where the file has none", std::nullopt,
       [](UserDefaults& d, const std::string& k) { d.setInteger(k, 1, Origin::MadeUp); }, 1},
      {"a choice over the file's", 2, [](UserDefaults& d, const std::string& k) { d.setInteger(k, 7); }, 7},
      {"made up, then chosen", 2,
       [](UserDefaults& d, const std::string& k) {
         d.setInteger(k, 1, Origin::MadeUp);
         d.setInteger(k, 7, Origin::Choice);
       },
       7},
      {"chosen, then made up", 2,
       [](UserDefaults& d, const std::string& k) {
         d.setInteger(k, 7);
         // The last set is made up, so the file's 2 wins over both it and the earlier choice of 7.
         d.setInteger(k, 1, Origin::MadeUp);
       },
       2},
      {"made up, then removed", 2,
       [](UserDefaults& d, const std::string& k) {
         d.setInteger(k, 1, Origin::MadeUp);
         d.remove(k);
       },
       std::nullopt},
  };
  test::ScratchDir temp;
  const std::filesystem::path file = DataFolder(temp.path() / "farview").userDefaultsFile("app");
  {
    UserDefaults defaults(file);
    for (const Case& c : cases) {
      // Only cases that have a file value are written, so "made up where the file has none" starts
      // absent.
      if (c.inFile) defaults.setInteger(c.key, *c.inFile);
    }
    ASSERT_TRUE(defaults.synchronize());
  }
  ::testing::internal::CaptureStderr();
  std::optional<UserDefaults> defaults;
  {
    // EACCES at Open lasts for the whole block, so every case runs against an unread file.
    const test::InjectedFileError injected(file, LocalFileStep::Open, EACCES);
    defaults.emplace(file);
    for (const Case& c : cases) c.whileUnread(*defaults, c.key);
    EXPECT_FALSE(defaults->synchronize());
  }
  // Reads the file, merges each case's rule, and writes the result.
  EXPECT_TRUE(defaults->synchronize());
  ::testing::internal::GetCapturedStderr();
  const UserDefaults again(file);
  for (const Case& c : cases) {
    // The in-memory values and a fresh read of the file must agree.
    EXPECT_EQ(c.after, defaults->integerForKey(c.key)) << c.key;
    EXPECT_EQ(c.after, again.integerForKey(c.key)) << c.key;
  }
}

TEST(UserDefaults, WritesThatKeepFailingAreSaidOnceAndNothingIsLost) {
  test::ScratchDir temp;
  const std::filesystem::path root = temp.path() / "farview";
  ASSERT_TRUE(makePrivateFolder(root));
  // The folder is a link to nowhere, so no file can be made in it.
  std::filesystem::create_symlink(temp.path() / "gone", root / "Preferences");
  UserDefaults defaults(DataFolder(root).userDefaultsFile("app"));
  ::testing::internal::CaptureStderr();
  // Twenty-five failing saves of launches 0 to 24 produce one log line.
  for (int save = 0; save < 25; ++save) {
    defaults.setInteger("launches", save);
    EXPECT_FALSE(defaults.synchronize());
  }
  std::filesystem::remove(root / "Preferences");
  EXPECT_TRUE(defaults.synchronize());  // what was not written goes now
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, count(log, "user defaults: cannot make the folder")) << log;
  EXPECT_EQ(1u, count(log, "is written again")) << log;
  EXPECT_EQ(2u, count(log, "\n")) << log;
  // The last value set, 24, is the one written once the folder can be made.
  EXPECT_EQ(24, UserDefaults(DataFolder(root).userDefaultsFile("app")).integerForKey("launches"));
}

// A store never writes a file that its own read would refuse: a write whose binary form is longer than
// the bound fails with one line, however often it is tried, and leaves the file as it was; the next
// write that fits goes as ever.
TEST(StoreFiles, AWriteLongerThanTheStoresReadBoundFailsAndLeavesTheFile) {
  // 100,000 bytes over the keychain's bound.
  const std::string tooLong(Keychain::kMaxFileBytes + 100'000, 'p');
  test::ScratchDir temp;
  // Four tries that must fail, then one that fits; the file is as it was after the four.
  const auto refusesOnce = [](const std::filesystem::path& file, const std::function<bool(int)>& writeTooLong,
                              const std::function<bool()>& writeFitting) {
    const std::optional<std::string> before = test::fileBytes(file);
    ::testing::internal::CaptureStderr();
    for (int attempt = 0; attempt < 4; ++attempt) EXPECT_FALSE(writeTooLong(attempt));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(before, test::fileBytes(file)) << "the file was changed";
    // One line, naming the 1 MiB bound, for all four tries.
    EXPECT_EQ(1u, count(log, "would be longer than the 1 MiB it is read with")) << log;
    EXPECT_EQ(1u, count(log, "\n")) << log;
    EXPECT_TRUE(writeFitting());
  };
  {
    SCOPED_TRACE("keychain");
    const std::filesystem::path file = temp.path() / "keychain.plist";
    const Keychain::Query uid{"com.farview.browser", "UID[h]", "UID[h]"};
    const Keychain::Query password{"com.farview.browser", "Setting[Password]", "Setting[Password]"};
    Keychain keychain(file);
    ASSERT_EQ(Keychain::STATUS_SUCCESS, keychain.add(uid, "uid-1", true));
    refusesOnce(
        file,
        [&](int attempt) {
          // Alternates between adding a new item and updating the existing one, so both paths are
          // held to the bound.
          return (attempt % 2 == 0 ? keychain.add(password, tooLong, true) : keychain.update(uid, tooLong)) ==
                 Keychain::STATUS_SUCCESS;
        },
        [&] { return keychain.add(password, "fits", true) == Keychain::STATUS_SUCCESS; });
    std::string data;
    // The first item is still intact in the file.
    EXPECT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).copyMatching(uid, &data));
    EXPECT_EQ("uid-1", data);
  }
  {
    SCOPED_TRACE("user defaults");
    const std::filesystem::path file = temp.path() / "defaults.plist";
    UserDefaults defaults(file);
    defaults.setString("UID[h]", "uid-1");
    ASSERT_TRUE(defaults.synchronize());
    refusesOnce(
        file,
        [&](int attempt) {
          // The attempt number is appended so each try sets a different value.
          defaults.setData("blob", tooLong + std::to_string(attempt));
          return defaults.synchronize();
        },
        [&] {
          defaults.setData("blob", "fits");
          return defaults.synchronize();
        });
    EXPECT_EQ("uid-1", UserDefaults(file).stringForKey("UID[h]"));
  }
}

TEST(RepeatedFailure, SaysAFailureWhenItStartsChangesCauseAndEnds) {
  std::vector<std::string> lines;
  // Each reported line goes to the callback.
  RepeatedFailure failure([&](const std::string& line) { lines.push_back(line); });
  // A success with no failure before it says nothing.
  failure.succeeded("fine again");  // nothing had failed
  failure.failed("full");
  failure.failed("full");
  EXPECT_TRUE(failure.failing());
  failure.failed("read-only");
  failure.failed("read-only");
  failure.succeeded("fine again");
  failure.succeeded("fine again");
  failure.failed("full");
  // A new failure is said ("full"), a repeat is not, a change of cause is said ("read-only"), the
  // first success is said, a repeated success is not, and a fresh failure is said again.
  EXPECT_EQ((std::vector<std::string>{"full", "read-only", "fine again", "full"}), lines);
}

TEST(DataFolder, MovingAsideKeepsEveryDamagedFileUnderANameOfItsOwn) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "store.plist";
  std::vector<std::filesystem::path> moved;
  // The same path is moved aside three times, and each move must get a distinct name.
  for (const char* content : {"first", "second", "third"}) {
    std::ofstream(file) << content;
    std::string problem;
    std::optional<std::filesystem::path> aside = moveAside(file, &problem);
    ASSERT_TRUE(aside) << problem;
    moved.push_back(*aside);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::vector<std::filesystem::path> found = setAside(file);
  EXPECT_EQ(3u, found.size());
  EXPECT_EQ("first", test::fileBytes(moved[0]));
  EXPECT_EQ("second", test::fileBytes(moved[1]));
  EXPECT_EQ("third", test::fileBytes(moved[2]));

  std::string problem;
  // A missing file is not moved; `problem` holds the system's text for that error.
  EXPECT_FALSE(moveAside(temp.path() / "absent", &problem));
  EXPECT_EQ("No such file or directory", problem);
}

TEST(DataFolder, DocumentsIsAPrivateFolderUnderTheRoot) {
  test::ScratchDir temp;
  const DataFolder folder(temp.path() / "root");
  // documents() creates the folder with mode 0700, and the root with it.
  const std::filesystem::path documents = folder.documents();
  EXPECT_EQ(temp.path() / "root" / "Documents", documents);
  EXPECT_EQ(0700, modeOf(documents));
  EXPECT_EQ(0700, modeOf(folder.root()));
}

}  // namespace
}  // namespace farview::device
