#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "device/store/DataFolder.h"
#include "device/store/Keychain.h"
#include "device/store/UserDefaults.h"
#include "tests/support/RunProcess.h"
#include "tests/support/ScratchDir.h"

namespace farview::device {
namespace {

int modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

std::string python(const std::string& script, const std::string& argument) {
  const test::ProcessResult result = test::runPython(script, {argument});
  EXPECT_EQ(0, result.status) << script;
  return result.output;
}

TEST(UserDefaults, WritesABinaryPropertyListThatPythonReadsWithItsTypes) {
  test::ScratchDir temp;
  const std::filesystem::path file = temp.path() / "data" / "Preferences" / "app.plist";
  {
    UserDefaults defaults(file);
    defaults.setString("UID[broker.example]", "u-123");
    defaults.setBool("ValidAccount", true);
    defaults.setInteger("launches", 42);
    defaults.setInteger("offset", -7);
    defaults.setDouble("lastPrompt", 1.5);
    defaults.setData("blob", std::string("\0\x01\xFF", 3));
    ASSERT_TRUE(defaults.synchronize());
  }
  const std::string types = python(
      "import plistlib, sys\n"
      "with open(sys.argv[1], 'rb') as f: data = f.read()\n"
      "assert data.startswith(b'bplist00')\n"
      "d = plistlib.loads(data)\n"
      "for k in sorted(d): print(k, type(d[k]).__name__, repr(d[k]))\n",
      file.string());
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
  python(
      "import plistlib, sys, datetime\n"
      "with open(sys.argv[1], 'wb') as f:\n"
      "    plistlib.dump({'list': [1, 'two'], 'when': datetime.datetime(2020, 1, 2), 'name': 'x'}, f,\n"
      "                  fmt=plistlib.FMT_XML)\n",
      file.string());
  {
    UserDefaults defaults(file);
    EXPECT_EQ("x", defaults.stringForKey("name"));
    defaults.remove("name");
    ASSERT_TRUE(defaults.synchronize());
  }
  EXPECT_EQ("list [1, 'two']\nwhen 2020-01-02 00:00:00\n",
            python("import plistlib, sys\n"
                   "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                   "for k in sorted(d): print(k, d[k])\n",
                   file.string()));

  std::ofstream(file, std::ios::trunc) << "bplist00 this is not a property list";
  UserDefaults damaged(file);
  EXPECT_FALSE(damaged.hasKey("list"));
  damaged.setString("k", "v");
  ASSERT_TRUE(damaged.synchronize());
  EXPECT_EQ("v", UserDefaults(file).stringForKey("k"));
}

TEST(Keychain, KeepsItsStatusCodesAndAPrivateFile) {
  test::ScratchDir temp;
  const std::filesystem::path file = DataFolder(temp.path() / "farview").keychainFile();
  Keychain keychain(file);
  const Keychain::Query item{"com.farview.browser", "UID[h]", "UID[h]"};
  const Keychain::Query other{"com.farview.browser", "UID[h]", "UID[other]"};
  std::string data;

  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(item, &data));
  EXPECT_FALSE(std::filesystem::exists(file));  // a read writes nothing
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.add(item, "first", true));
  EXPECT_EQ(Keychain::STATUS_DUPLICATE_ITEM, keychain.add(item, "second", true));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.copyMatching(other, &data));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.update(other, "x"));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.copyMatching(item, &data));
  EXPECT_EQ("first", data);
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.update(item, std::string("a\0b", 3)));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, Keychain(file).copyMatching(item, &data));
  EXPECT_EQ(std::string("a\0b", 3), data);
  EXPECT_EQ(0600, modeOf(file));
  EXPECT_EQ(0700, modeOf(file.parent_path()));
  EXPECT_EQ(0700, modeOf(file.parent_path().parent_path()));
  EXPECT_EQ(Keychain::STATUS_SUCCESS, keychain.remove(item));
  EXPECT_EQ(Keychain::STATUS_ITEM_NOT_FOUND, keychain.remove(item));

  // A damaged file is reported and left as it is.
  std::ofstream(file, std::ios::trunc) << "garbage";
  EXPECT_EQ(Keychain::STATUS_DECODE, keychain.copyMatching(item, &data));
  EXPECT_EQ(Keychain::STATUS_DECODE, keychain.add(item, "x", true));
  EXPECT_EQ("garbage", readWholeFile(file));
}

TEST(DataFolder, DocumentsIsAPrivateFolderUnderTheRoot) {
  test::ScratchDir temp;
  const DataFolder folder(temp.path() / "root");
  const std::filesystem::path documents = folder.documents();
  EXPECT_EQ(temp.path() / "root" / "Documents", documents);
  EXPECT_EQ(0700, modeOf(documents));
  EXPECT_EQ(0700, modeOf(folder.root()));
}

}  // namespace
}  // namespace farview::device
