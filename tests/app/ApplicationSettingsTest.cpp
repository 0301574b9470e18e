// The application's settings files in a scratch data folder: load, save, migration, passwords in the
// keychain, hostile files. Saved files are read back by Python's plistlib.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "app/settings/ApplicationSettings.h"
#include "device/store/DataFolder.h"
#include "tests/app/SettingsRig.h"
#include "tests/support/InjectedFileError.h"
#include "tests/support/SharedReferences.h"
#include "tests/support/TextChecks.h"

namespace farview::app {
namespace {

using test::setAside;

// Keeps only the permission, setuid, setgid and sticky bits of st_mode, dropping the file-type
// bits, so the result compares directly with 0600 or 0700. A failed stat is a test failure and
// yields 0 from the zeroed struct.
int modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
  return static_cast<int>(info.st_mode & 07777);
}

// The settings' log lines, one a line.
std::string logText(const test::SettingsRig& rig) {
  std::string text;
  for (const std::string& line : rig.logLines()) text += line + "\n";
  return text;
}

// Every file under Documents, and the bytes of each.
std::vector<std::pair<std::string, std::string>> documentFiles(const test::SettingsRig& rig) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.documents())) {
    if (entry.is_regular_file()) {
      files.emplace_back(entry.path().filename().string(), test::fileBytes(entry.path()).value_or(""));
    }
  }
  return files;
}

TEST(ApplicationSettings, NoSavedFileGivesTheDefaults) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  // With neither saved file present, the load logs this line twice and records NoSavedSettings in
  // the user defaults.
  EXPECT_EQ(2, rig.countLog("Data file not returned in documents"));
  EXPECT_EQ(true, rig.userDefaults().boolForKey("NoSavedSettings"));
  EXPECT_EQ("Device", settings->getSetting("Login Via"));
  // The version setting combines the rig's short version and build as "2.1 (57)". The build, 57,
  // is what a save records as LastSettingsAppVersion.
  EXPECT_EQ("2.1 (57)", settings->getSetting("Version"));
  EXPECT_EQ(7, settings->settingsVersion());
  EXPECT_EQ(7, settings->version());
  EXPECT_FALSE(settings->useUDID());
  EXPECT_FALSE(settings->getSetting("UID"));  // no broker
  // Loading writes nothing: there is no settings file and no recorded version until the first
  // save.
  EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings3.plist"));
  EXPECT_FALSE(rig.userDefaults().hasKey("LastSettingsAppVersion"));
}

TEST(ApplicationSettings, SavingOnlyDefaultsWritesAnEmptyListPrivately) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  ASSERT_TRUE(settings->save());
  // savedView renders the file as Python reads it back: the version, then section/item=value for
  // each stored item. "v7" alone means no item differs from its default.
  EXPECT_EQ("v7", rig.savedView());
  EXPECT_EQ(57, rig.userDefaults().integerForKey("LastSettingsAppVersion"));
  // The file is private, and so are the folders above it; the user defaults file and its folder
  // get the same modes.
  EXPECT_EQ(0600, modeOf(rig.documents() / "Settings3.plist"));
  EXPECT_EQ(0700, modeOf(rig.documents()));
  EXPECT_EQ(0700, modeOf(rig.dataRoot()));
  EXPECT_EQ(0600, modeOf(rig.userDefaults().file()));
  EXPECT_EQ(0700, modeOf(rig.userDefaults().file().parent_path()));
  // Nothing but the file itself: the temporary file was renamed.
  EXPECT_EQ(1u, documentFiles(rig).size());
}

TEST(ApplicationSettings, OneChangeWritesExactlyThatItemUntilItIsDefaultAgain) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  ItemRef proxy = settings->getItemByName("Proxy");
  settings->itemSet(*proxy, std::string("proxy.example"));
  ASSERT_TRUE(settings->save());
  // Only the changed item is stored, nested as the Subsection More holding section Inner, which
  // holds Proxy.
  EXPECT_EQ("v7; More{Inner/Proxy=proxy.example}", rig.savedView());
  // The item taken before the save is still valid memory, but the tree was rebuilt from the file.
  EXPECT_EQ("proxy.example", std::get<std::string>(proxy->value));
  // A successful save reloads the tree. ItemRefs taken earlier still read their old item but are
  // no longer part of the tree, so callers must fetch items again after saving.
  EXPECT_NE(proxy, settings->getItemByName("Proxy"));
  EXPECT_EQ("proxy.example", settings->getSetting("Proxy"));

  EXPECT_EQ("proxy.example", rig.make()->getSetting("Proxy"));
  settings->setSetting("Proxy", std::string(""));
  ASSERT_TRUE(settings->save());
  // Set back to its default, the item is left out of the file again.
  EXPECT_EQ("v7", rig.savedView());
}

TEST(ApplicationSettings, ASavedNameTheDefaultsLackIsIgnoredAndDisappears) {
  test::SettingsRig rig;
  // Recording the current build first keeps the migration from running, so only the file's
  // contents are under test.
  rig.userDefaults().setInteger("LastSettingsAppVersion", 57);
  rig.writeDocumentFromPython(
      "Settings3.plist",
      "{'Version': 99, 'Settings': [{'Name': 'Old', 'Items': [{'Name': 'Gone', 'Value': 'x'}]},"
      " {'Name': 'Login', 'Items': [{'Name': 'Group ID', 'Value': 'team'}]}]}");
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  EXPECT_FALSE(settings->getItemByName("Gone"));
  EXPECT_EQ("team", settings->getSetting("Group ID"));
  EXPECT_EQ(7, settings->settingsVersion());  // the saved "Version" is not used
  ASSERT_TRUE(settings->save());
  // The save writes only names the bundle defaults know, so Old/Gone is gone from the file.
  EXPECT_EQ("v7; Login/Group ID=team", rig.savedView());
}

TEST(ApplicationSettings, TheOldFormIsCleanedByTheOldDefaultsAndMigratedOnce) {
  test::SettingsRig rig;
  // A list at the root is the older form of the file. With no version recorded, the load treats it
  // as written by an old build and migrates it.
  rig.writeDocumentFromPython(
      "Settings2.plist",
      "[{'Name': 'Login', 'Items': [{'Name': 'Email', 'Value': 'old@example.com'},"
      " {'Name': 'Password', 'Type': 'Password', 'Value': 'hunter2'}]},"
      " {'Name': 'Advanced', 'Items': [{'Name': 'More', 'Type': 'Subsection', 'Value': [{'Name': 'Inner', 'Items': ["
      "  {'Name': 'Proxy', 'Value': 'old-proxy'}]}]}]}]");
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  EXPECT_EQ("old@example.com", settings->getSetting("Email"));
  EXPECT_EQ("hunter2", settings->getSetting("Password"));
  EXPECT_EQ("", settings->getSetting("Proxy"));  // the old default went, the new default shows
  // Login Via becomes Account because the migrated file had an e-mail.
  EXPECT_EQ("Account", settings->getSetting("Login Via"));
  EXPECT_EQ(57, rig.userDefaults().integerForKey("LastSettingsAppVersion"));
  // The password moved into the keychain; the earlier file, which held it in the clear, is gone.
  EXPECT_EQ("hunter2", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Password]"));
  EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings2.plist"));
  // Migration ends in a save, which records the build and writes Login Via explicitly, so later
  // loads keep it.
  EXPECT_EQ("v7; Login/Login Via=Account; Login/Email=old@example.com", rig.savedView());

  // The next load does nothing more: a later choice stands.
  settings->setSetting("Login Via", std::string("Group"));
  ASSERT_TRUE(settings->save());
  rig.clearLog();
  std::unique_ptr<ApplicationSettings> again = rig.make();
  EXPECT_EQ("Group", again->getSetting("Login Via"));
  EXPECT_EQ("hunter2", again->getSetting("Password"));
  // Settings3.plist now exists, so the missing-file line is not logged again.
  EXPECT_EQ(0, rig.countLog("Data file not returned in documents"));
}

TEST(ApplicationSettings, AFileWithoutARecordedVersionMigratesWhenAnEmailItemHasAValue) {
  struct Case {
    const char* what;
    std::optional<int> recorded;
    const char* loginVia;
    bool defaultsUnread = false;  // the user defaults cannot be read (a passing error): the version is unknown
  };
  // A missing record counts as 36 and migrates, as does a recorded 36, while the current build
  // does not. When the defaults cannot be read, the version is unknown and nothing migrates. The
  // second make in each case shows the outcome persists rather than flipping.
  const Case cases[] = {
      {"no recorded version counts as 36", std::nullopt, "Account"},
      {"36 recorded", 36, "Account"},
      {"the current version", 57, "Device"},
      {"unreadable user defaults do not migrate", 57, "Device", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    if (c.recorded) rig.userDefaults().setInteger("LastSettingsAppVersion", *c.recorded);
    // Flushing first puts the defaults file on disk, so the injected failure below has a file to
    // fail on.
    ASSERT_TRUE(rig.userDefaults().synchronize());
    // An empty e-mail is a value too.
    rig.writeDocumentFromPython("Settings3.plist", "{'Version': 7, 'Settings': []}");
    std::optional<test::InjectedFileError> injected;
    if (c.defaultsUnread) {
      // While injected lives, opening the user defaults file fails with EMFILE, and reopening
      // makes the rig's defaults read it under that failure.
      injected.emplace(rig.userDefaults().file(), device::LocalFileStep::Open, EMFILE);
      rig.reopenUserDefaults();
    }
    std::unique_ptr<ApplicationSettings> settings = rig.make();
    EXPECT_EQ(c.loginVia, settings->getSetting("Login Via"));
    EXPECT_EQ(c.loginVia, rig.make()->getSetting("Login Via"));
  }
}

TEST(ApplicationSettings, ABuildVersionThatReadsAs36OrZeroEndsTheMigration) {
  // Each build reads as a version that would itself trigger migration: 36, 0 for "abc", and 36 for
  // "36.2". The load must still return after one migration and one save, and the next load must
  // give the same result.
  for (const char* build : {"36", "abc", "36.2"}) {
    SCOPED_TRACE(build);
    test::SettingsRig rig(test::SettingsRig::fixtures(), "2.1", build);
    rig.writeDocumentFromPython("Settings3.plist", "{'Version': 7, 'Settings': []}");
    std::unique_ptr<ApplicationSettings> settings = rig.make();  // returns: no endless load and save
    EXPECT_EQ("Account", settings->getSetting("Login Via"));
    EXPECT_EQ(ApplicationSettings::leadingInteger(build), rig.userDefaults().integerForKey("LastSettingsAppVersion"));
    EXPECT_EQ("v7; Login/Login Via=Account", rig.savedView());
    EXPECT_EQ("Account", rig.make()->getSetting("Login Via"));
  }
}

TEST(ApplicationSettings, LeadingIntegerReadsAsTheVersionRecord) {
  // leadingInteger skips leading spaces, takes an optional sign, and reads digits up to the first
  // other character. It clamps to INT_MIN or INT_MAX and gives 0 when no digit leads, so "2.1"
  // reads as 2 and " 12x" as 12.
  const std::pair<const char*, int> cases[] = {{"57", 57},   {"2.1", 2},        {"abc", 0},  {"", 0},
                                                {" 12x", 12}, {"-3", -3},        {"+4", 4},   {"99999999999", INT_MAX},
                                                {"36", 36},   {"-99999999999", INT_MIN}};
  for (const auto& [text, number] : cases) EXPECT_EQ(number, ApplicationSettings::leadingInteger(text)) << text;
}

// An earlier "Settings2.plist" whose "Email" is "from-2", saved by this build.
void saveAnEarlierFile(test::SettingsRig& rig) {
  // Recording the current build keeps the migration out, so Settings2.plist is read only as a
  // fallback.
  rig.userDefaults().setInteger("LastSettingsAppVersion", 57);
  rig.writeDocumentFromPython("Settings2.plist",
                              "{'Settings': [{'Name': 'Login', 'Items': [{'Name': 'Email', 'Value': 'from-2'}]}]}");
}

TEST(ApplicationSettings, HostileSavedFilesNeverCrashAndFallBack) {
  struct Case {
    const char* what;
    std::string bytes;       // raw bytes, or
    const char* python;      // a Python literal written as a property list
    const char* email;       // the "Email" afterwards
  };
  // Files that are not a property list, or not a dictionary at the root, are passed over and
  // Settings2.plist gives "from-2". A dictionary with damaged parts is used with each bad section
  // or item skipped, so Email falls to its default. In the Subsection case getSetting finds "in",
  // taken from the sections inside the item typed Subsection.
  const Case cases[] = {
      {"not a property list", "garbage", nullptr, "from-2"},
      {"a cut binary list", std::string("bplist00\xd1\x01\x02", 11), nullptr, "from-2"},
      {"an empty file", "", nullptr, "from-2"},
      {"a string at the root", "", "'just text'", "from-2"},
      {"a number at the root", "", "42", "from-2"},
      {"\"Settings\" is a string", "", "{'Version': 1, 'Settings': 'no'}", ""},
      {"sections of every wrong kind", "",
       "{'Settings': [1, 'x', {'Name': 5, 'Items': []}, {'Name': 'Login', 'Items': 'no'},"
       " {'Name': 'Login', 'Items': [7, {'Name': 'Email', 'Value': 3}, {'Name': 'Email', 'Value': ['x']},"
       "  {'Name': 'More', 'Value': 'flat'}, {'Name': 'Login Via', 'Value': {'a': 1}}]}]}",
       ""},
      {"a string where a Subsection's sections belong", "",
       "{'Settings': [{'Name': 'Advanced', 'Items': [{'Name': 'More', 'Type': 'Subsection', 'Value': 'flat'},"
       " {'Name': 'Email', 'Type': 'Subsection', 'Value': [{'Name': 'Login', 'Items': [{'Name': 'Email', 'Value': 'in'}]}]}]}]}",
       "in"},
      {"arrays nested deeply", "", "__import__('functools').reduce(lambda a, _: [a], range(300), 'x')", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    saveAnEarlierFile(rig);
    if (c.python != nullptr) {
      rig.writeDocumentFromPython("Settings3.plist", c.python);
    } else {
      rig.writeDocument("Settings3.plist", c.bytes);
    }
    std::unique_ptr<ApplicationSettings> settings = rig.make();
    EXPECT_EQ(c.email, settings->getSetting("Email"));
    // Whatever the file held, the More Subsection still has its sections from the defaults, and
    // Login Via keeps its default.
    EXPECT_TRUE(settings->itemSections(*settings->getItemByName("More")));
    EXPECT_EQ("Device", settings->getSetting("Login Via"));
    EXPECT_FALSE(rig.logLines().empty());
  }

  test::SettingsRig rig;
  // One byte over kMaxSavedFileBytes is refused before parsing, and with no earlier file the
  // e-mail is the default.
  rig.writeDocument("Settings3.plist", std::string(ApplicationSettings::kMaxSavedFileBytes + 1, ' '));
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  EXPECT_TRUE(rig.logMentions("Plist not found, error: " + (rig.documents() / "Settings3.plist").string() +
                              " is longer than 1 MiB"));
  EXPECT_EQ("", settings->getSetting("Email"));
}

TEST(ApplicationSettings, MissingOrDamagedBundleFilesLeaveAnEmptyTree) {
  test::SettingsRig rig;
  // Without the bundle's Settings.plist there are no defaults, so the tree is empty and getSetting
  // gives no value rather than an empty string.
  std::filesystem::remove(rig.bundleFolder() / "Settings.plist");
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  EXPECT_EQ(1, rig.countLog("Data file not returned."));
  EXPECT_EQ(0, settings->numVisibleSections());
  EXPECT_FALSE(settings->getSetting("Email"));

  test::SettingsRig damaged;
  {
    // A property list cut off in the middle of an element.
    std::ofstream(damaged.bundleFolder() / "Settings.plist",
                  std::ios::trunc)
        << "<plist><dict><key>Version";
  }
  settings = damaged.make();
  EXPECT_EQ(1, damaged.countLog("Plist not returned, error: Settings.plist is not a property list"));
  EXPECT_EQ(0, settings->numVisibleSections());
}

TEST(ApplicationSettings, AFailedWriteKeepsTheEditsAndSaysSo) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  // A folder where the file belongs: the rename over it fails, whoever runs the test.
  std::filesystem::create_directories(rig.documents() / "Settings3.plist" / "in-the-way");
  ItemRef email = settings->getItemByName("Email");
  settings->itemSet(*email, std::string("kept@example.com"));
  // The failed save keeps the in-memory tree and the edit, records no version, and logs that the
  // file was not written.
  EXPECT_FALSE(settings->save());
  EXPECT_EQ("kept@example.com", settings->getSetting("Email"));
  EXPECT_EQ(email, settings->getItemByName("Email"));  // the tree was not rebuilt
  EXPECT_FALSE(rig.userDefaults().hasKey("LastSettingsAppVersion"));
  EXPECT_TRUE(rig.logMentions("\"Settings3.plist\" was not written"));

  std::filesystem::remove_all(rig.documents() / "Settings3.plist");
  // With the folder removed, the same tree saves.
  EXPECT_TRUE(settings->save());
  EXPECT_EQ("v7; Login/Email=kept@example.com", rig.savedView());
}

TEST(ApplicationSettings, NoDocumentsFolderIsLoggedAndNothingIsWritten) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  std::filesystem::remove_all(rig.documents());
  { std::ofstream(rig.documents()) << "a file where the folder belongs"; }
  settings->setSetting("Email", std::string("a@b.c"));
  EXPECT_FALSE(settings->save());
  EXPECT_EQ(1, rig.countLog("Documents directory not found!"));
  EXPECT_EQ("a@b.c", settings->getSetting("Email"));

  // Read with a file where the folder belongs, the saved file is not missing but cannot be read.
  rig.clearLog();
  settings = rig.make();
  EXPECT_EQ(0, rig.countLog("Data file not returned in documents"));
  EXPECT_EQ(1, rig.countLog("Plist not found, error: cannot open " + (rig.documents() / "Settings3.plist").string() +
                            ": " + std::strerror(ENOTDIR)))
      << logText(rig);
  // A save refuses while the saved file could not be read, so values on disk are not replaced by a
  // tree that lacks them.
  EXPECT_FALSE(settings->save());
  EXPECT_TRUE(rig.logMentions("\"Settings3.plist\" cannot be read: "));
}

TEST(ApplicationSettings, ASessionValueSavedDuringEditsWritesOnlyThatValue) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setSetting("Group ID", std::string("saved-team"));
  ASSERT_TRUE(settings->save());

  // A screen edits two values; then a session event saves one setting.
  ItemRef email = settings->getItemByName("Email");
  settings->itemSet(*email, std::string("editing@example.com"));
  settings->itemSet(*settings->getItemByName("Password"), std::string("typed-secret"));
  // saveSetting writes the named value into the saved file's contents. The screen's unsaved edits
  // stay out of the file, and the typed password stays out of the keychain.
  ASSERT_TRUE(settings->saveSetting("Logged In", std::string("True")));
  EXPECT_EQ("v7; Login/Group ID=saved-team; State/Logged In=True", rig.savedView());
  EXPECT_NE("typed-secret", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Password]").value_or(""));
  // The open screen keeps its tree and its edits, with the new value in it.
  EXPECT_EQ(email, settings->getItemByName("Email"));
  EXPECT_EQ("editing@example.com", settings->getSetting("Email"));
  EXPECT_EQ("True", settings->getSetting("Logged In"));
  // Cancelling the screen (a load) drops the edits, keeps the session's value.
  settings->load();
  EXPECT_EQ("", settings->getSetting("Email"));
  EXPECT_EQ("", settings->getSetting("Password"));
  EXPECT_EQ("True", settings->getSetting("Logged In"));
}

TEST(ApplicationSettings, SaveSettingKeepsTheValidAccountRules) {
  struct Case {
    const char* what;
    const char* loginVia;
    const char* name;
    const char* value;
    bool before;
    bool after;
  };
  // Saving Email clears ValidAccount whatever the value. LoggedInLastTime of exactly "True" sets
  // it only when Login Via is Account; any other value or login kind leaves it as it was.
  const Case cases[] = {
      {"an unchanged e-mail still clears it", "Account", "Email", "", true, false},
      {"a new e-mail clears it", "Device", "Email", "x@y.z", true, false},
      {"a good account login sets it", "Account", "LoggedInLastTime", "True", false, true},
      {"a group login does not", "Group", "LoggedInLastTime", "True", false, false},
      {"a failed login does not change it", "Account", "LoggedInLastTime", "False", true, true},
      {"case matters", "Account", "LoggedInLastTime", "true", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    std::unique_ptr<ApplicationSettings> settings = rig.make();
    settings->setSetting("Login Via", std::string(c.loginVia));
    rig.userDefaults().setBool("ValidAccount", c.before);
    ASSERT_TRUE(settings->saveSetting(c.name, std::string(c.value)));
    EXPECT_EQ(c.after, rig.userDefaults().boolForKey("ValidAccount"));
    EXPECT_EQ(c.value, settings->getSetting(c.name));
    // The user defaults reached their file.
    EXPECT_EQ(c.after, device::UserDefaults(rig.userDefaults().file()).boolForKey("ValidAccount"));
  }
}

TEST(ApplicationSettings, PasswordsLiveInTheKeychainNeverInDocuments) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setSetting("Email", std::string("me@example.com"));
  settings->setSetting("Password", std::string("account-secret-1"));
  settings->setSetting("Group Password", std::string("group-secret-2"));
  ASSERT_TRUE(settings->save());
  EXPECT_EQ("account-secret-1", settings->getSetting("Password"));
  // Neither password appears in the document; they go to the keychain, whose file is checked
  // below.
  EXPECT_EQ("v7; Login/Email=me@example.com", rig.savedView());
  ASSERT_TRUE(settings->saveSetting("LoggedInBefore", std::string("True")));

  std::unique_ptr<ApplicationSettings> loaded = rig.make();
  EXPECT_EQ("account-secret-1", loaded->getSetting("Password"));
  EXPECT_EQ("group-secret-2", loaded->getSetting("Group Password"));
  for (const auto& [name, bytes] : documentFiles(rig)) {
    EXPECT_EQ(std::string::npos, bytes.find("account-secret-1")) << name;
    EXPECT_EQ(std::string::npos, bytes.find("group-secret-2")) << name;
  }
  EXPECT_NE(std::string::npos, test::fileBytes(rig.dataRoot() / "Keychain" / "keychain.plist")
                                   .value_or("")
                                   .find("account-secret-1"));
  for (const std::string& line : rig.logLines()) {
    // No log line may contain the word secret, which both passwords include.
    EXPECT_EQ(std::string::npos, line.find("secret")) << line;
  }

  // Cleared, it stays cleared.
  loaded->setSetting("Password", std::string(""));
  ASSERT_TRUE(loaded->save());
  EXPECT_EQ("", rig.make()->getSetting("Password"));
}

TEST(ApplicationSettings, APasswordSavedInTheClearIsMovedIntoTheKeychain) {
  test::SettingsRig rig;
  rig.userDefaults().setInteger("LastSettingsAppVersion", 57);
  rig.writeDocumentFromPython(
      "Settings3.plist",
      "{'Version': 7, 'Settings': [{'Name': 'Login', 'Items': [{'Name': 'Group ID', 'Value': 'team'},"
      " {'Name': 'Group Password', 'Type': 'Password', 'Value': 'clear-secret'}]}]}");
  rig.writeDocumentFromPython("Settings2.plist",
                              "[{'Name': 'Login', 'Items': [{'Name': 'Password', 'Value': 'older-secret'}]}]");
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  // A password found in the clear in Settings3.plist moves to the keychain at load, and the file
  // is rewritten without it; the earlier file is removed as well.
  EXPECT_EQ("clear-secret", settings->getSetting("Group Password"));
  EXPECT_EQ("v7; Login/Group ID=team", rig.savedView());
  EXPECT_EQ("clear-secret", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Group Password]"));
  EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings2.plist"));
  EXPECT_EQ("clear-secret", rig.make()->getSetting("Group Password"));
}

TEST(ApplicationSettings, ADamagedSavedFileIsSetAsideTheEarlierFileReadAndSavingWorks) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* line;  // the load's line for the damaged file
  };
  // Each kind of damage is met at load by setting the file aside once, logging it, and reading
  // Settings2.plist. The last case is a binary list, small on disk, that the size check refuses by
  // the size it would have when written.
  const Case cases[] = {
      {"random bytes", [](const std::filesystem::path& f) { std::ofstream(f) << std::string("\x01\xfe\x00\x9c", 4); },
       "Settings3.plist is not a property list"},
      {"a FIFO", [](const std::filesystem::path& f) { ASSERT_EQ(0, ::mkfifo(f.c_str(), 0600)); },
       "Settings3.plist is not a regular file"},
      {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "x"); },
       "Settings3.plist is not a regular file"},
      {"a link to /dev/zero", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); },
       "Settings3.plist is not a regular file"},
      {"a small list of shared values that unfolds past 1 MiB when written",
       [](const std::filesystem::path& f) { std::ofstream(f, std::ios::binary) << test::sharedReferences(true); },
       "Settings3.plist would be longer than 1 MiB written out ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    saveAnEarlierFile(rig);
    c.make(rig.documents() / "Settings3.plist");
    std::unique_ptr<ApplicationSettings> settings = rig.make();
    EXPECT_EQ("from-2", settings->getSetting("Email"));
    EXPECT_EQ(1, std::count_if(rig.logLines().begin(), rig.logLines().end(), [&](const std::string& line) {
                return line.starts_with("Plist not found, error: ") && line.find(c.line) != std::string::npos;
              }));
    // setAside lists the copies moved aside for the path; the save below must not add another.
    const std::vector<std::filesystem::path> aside = setAside(rig.documents() / "Settings3.plist");
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(1, rig.countLog("Settings: \"Settings3.plist\" is damaged; moved aside to " + aside[0].string()));

    settings->setSetting("Email", std::string("new@example.com"));
    EXPECT_TRUE(settings->save());
    EXPECT_EQ("v7; Login/Email=new@example.com", rig.savedView());
    // The save writes a fresh Settings3.plist and removes the earlier file the load had fallen
    // back on.
    EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings2.plist"));
    EXPECT_EQ(1u, setAside(rig.documents() / "Settings3.plist").size());
  }
}

// A save whose file would be longer than a load reads is refused, said once however often it is tried,
// and leaves the saved file as it was; the edits stay unsaved, and a save that fits goes again.
TEST(ApplicationSettings, ASaveLongerThanALoadReadsIsRefusedAndLeavesTheFile) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setSetting("Email", std::string("saved@example.com"));
  ASSERT_TRUE(settings->save());
  const std::optional<std::string> before = test::fileBytes(rig.documents() / "Settings3.plist");
  // kMaxSavedFileBytes plus 1000 characters makes sure the written file exceeds the limit the load
  // enforces.
  const std::string tooLong(ApplicationSettings::kMaxSavedFileBytes + 1000, 'e');
  for (int attempt = 0; attempt < 3; ++attempt) {
    settings->setSetting("Email", tooLong + std::to_string(attempt));
    // Each attempt uses a different value, so a single log line shows the refusal is said once for
    // the whole run of failures.
    EXPECT_FALSE(settings->save());
  }
  EXPECT_EQ(before, test::fileBytes(rig.documents() / "Settings3.plist"));
  EXPECT_EQ(1, std::count_if(rig.logLines().begin(), rig.logLines().end(), [](const std::string& line) {
              return line.find("would be longer than the 1 MiB it is read with") != std::string::npos;
            }));
  // A fresh load still reads the e-mail saved before the refusals.
  EXPECT_EQ("saved@example.com", rig.make()->getSetting("Email"));
  settings->setSetting("Email", std::string("fits@example.com"));
  EXPECT_TRUE(settings->save());
  EXPECT_EQ("v7; Login/Email=fits@example.com", rig.savedView());
}

// A settings file that cannot be read for a passing reason stays as it is: "Settings3.plist", or the
// earlier "Settings2.plist" when there is no "Settings3.plist". The earlier file is read meanwhile when
// it is not the unread one; no save writes over either (the start-up's "Logged In" neither), each cause
// is said once, and the first save that reads the file keeps its values under the edits made meanwhile.
TEST(ApplicationSettings, ASettingsFileThatCannotBeReadForAPassingReasonIsKeptAndNotWrittenUntilItIsRead) {
  struct Layout {
    const char* what;
    const char* unread;           // the file that cannot be read
    bool earlierFileReadable;     // an earlier file with "Email" "from-2" is there to read meanwhile
    const char* emailMeanwhile;
    std::size_t linesMeanwhile;   // its failure line, the refused write's, and a missing file's at the load
  };
  const Layout layouts[] = {
      {"the saved file, the earlier file read meanwhile", "Settings3.plist", true, "from-2", 2},
      {"the saved file, no earlier file", "Settings3.plist", false, "", 3},
      {"the earlier file, no saved file", "Settings2.plist", false, "", 3},
  };
  for (const Layout& layout : layouts) {
    // passingErrors gives step and errno pairs for failures that can clear up, and each layout is
    // run with each of them.
    for (const test::PassingError& error : test::passingErrors()) {
      SCOPED_TRACE(std::string(layout.what) + ", " + error.what);
      test::SettingsRig rig;
      if (std::string(layout.unread) == "Settings3.plist") {
        std::unique_ptr<ApplicationSettings> first = rig.make();
        first->setSetting("Group ID", std::string("saved-team"));
        first->setSetting("Email", std::string("saved@example.com"));
        ASSERT_TRUE(first->save());
        if (layout.earlierFileReadable) saveAnEarlierFile(rig);
      } else {
        // Written by an earlier build, with a password still in the clear.
        rig.userDefaults().setInteger("LastSettingsAppVersion", 57);
        rig.writeDocumentFromPython(
            "Settings2.plist",
            "{'Settings': [{'Name': 'Login', 'Items': [{'Name': 'Email', 'Value': 'saved@example.com'},"
            " {'Name': 'Group ID', 'Value': 'saved-team'},"
            " {'Name': 'Group Password', 'Type': 'Password', 'Value': 'clear-secret'}]}]}");
      }
      const std::filesystem::path file = rig.documents() / layout.unread;
      const std::optional<std::string> saved = test::fileBytes(file);
      rig.clearLog();
      std::unique_ptr<ApplicationSettings> settings;
      {
        // While injected is in scope, the unread file fails at the error's step with its errno;
        // leaving the block lifts the failure.
        const test::InjectedFileError injected(file, error.step, error.error);
        settings = rig.make();
        EXPECT_EQ(layout.emailMeanwhile, settings->getSetting("Email"));
        // Group ID is empty because the unread file's saved value is not known yet.
        EXPECT_EQ("", settings->getSetting("Group ID"));
        // This and the later saveSetting return false, yet their values are written by the first
        // save that succeeds.
        EXPECT_FALSE(settings->saveSetting("Logged In", std::string("True")));
        settings->itemSet(*settings->getItemByName("Email"), std::string("edited@example.com"));
        for (int save = 0; save < 3; ++save) EXPECT_FALSE(settings->save());
        EXPECT_FALSE(settings->saveSetting("LoggedInBefore", std::string("True")));
        EXPECT_EQ("edited@example.com", settings->getSetting("Email"));
      }
      // Nothing was written, removed or set aside, because a passing error is not treated as
      // damage.
      EXPECT_EQ(saved, test::fileBytes(file));
      EXPECT_TRUE(setAside(file).empty());
      EXPECT_EQ(layout.earlierFileReadable || std::string(layout.unread) == "Settings2.plist",
                std::filesystem::exists(rig.documents() / "Settings2.plist"));
      EXPECT_EQ(layout.linesMeanwhile, rig.logLines().size()) << logText(rig);
      EXPECT_EQ(1, std::count_if(rig.logLines().begin(), rig.logLines().end(), [&](const std::string& line) {
                  return line.starts_with("Plist not found, error: cannot ") &&
                         line.ends_with(std::strerror(error.error));
                }));
      EXPECT_EQ(1, std::count_if(rig.logLines().begin(), rig.logLines().end(), [&](const std::string& line) {
                  return line.starts_with(std::string("Settings: \"Settings3.plist\" was not written (\"") +
                                          layout.unread + "\" cannot be read: ");
                }));

      // The first save after the file reads again merges the file's saved values first and lays
      // the edits and session values made meanwhile over them.
      EXPECT_TRUE(settings->save());
      EXPECT_EQ("v7; Login/Email=edited@example.com; Login/Group ID=saved-team; State/Logged In=True; "
                "State/LoggedInBefore=True",
                rig.savedView());
      EXPECT_EQ(1, rig.countLog(std::string("Settings: \"") + layout.unread + "\" is read again"));
      EXPECT_EQ(1, rig.countLog("Settings: \"Settings3.plist\" is written again"));
      // The successful save also removes Settings2.plist. When that was the unread file, its clear
      // password has moved into the keychain.
      EXPECT_FALSE(std::filesystem::exists(rig.documents() / "Settings2.plist"));
      if (std::string(layout.unread) == "Settings2.plist") {
        EXPECT_EQ("clear-secret", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Group Password]"));
      }
    }
  }
}

// The Documents folder, or the whole data folder, that cannot be made, inspected, set private or
// entered for a while (say its mode was changed, or another user left it) hides no saved file: a folder
// only not made or changed is no obstacle to reading, and one that cannot be entered leaves its files
// unread, as an unreadable file does. Nothing is written over them, removed or set aside meanwhile (the
// start-up's "Logged In" neither), and the person's save once it passes keeps every saved value.
TEST(ApplicationSettings, AFolderThatCannotBeReachedForAPassingReasonHidesNoSavedFile) {
  using Step = device::LocalFileStep;
  struct Case {
    const char* what;
    bool dataFolder;  // the whole data folder, else Documents
    std::vector<Step> steps;
    int error;
    std::filesystem::perms documentsMode;  // Documents' mode before the start
    bool unreadMeanwhile;                   // the files under the folder cannot be opened meanwhile
  };
  // every covers each step the injection knows, so the folder can be neither opened through, made,
  // inspected nor set private; the other cases fail one step only.
  const std::vector<Step> every = {Step::Open, Step::MakeFolder, Step::InspectFolder, Step::SetFolderMode};
  // owner is 0700; shared is 0755, a mode the load tries to set private.
  const auto owner = std::filesystem::perms::owner_all;
  const auto shared = owner | std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
  const Case cases[] = {
      {"Documents cannot be made (mkdir EACCES)", false, {Step::MakeFolder}, EACCES, owner, false},
      {"Documents cannot be inspected (stat EACCES)", false, {Step::InspectFolder}, EACCES, owner, false},
      {"Documents of mode 0755 cannot be set private (chmod EPERM)", false, {Step::SetFolderMode}, EPERM, shared,
       false},
      {"Documents cannot be entered (EACCES)", false, every, EACCES, owner, true},
      {"the data folder cannot be entered (EACCES)", true, every, EACCES, owner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SettingsRig rig;
    {
      std::unique_ptr<ApplicationSettings> first = rig.make();
      first->setSetting("Login Via", std::string("Account"));
      first->setSetting("Email", std::string("saved@example.com"));
      ASSERT_TRUE(first->save());
    }
    saveAnEarlierFile(rig);
    // Documents gets the case's mode before the load, so only the 0755 case needs a chmod to
    // become private.
    std::filesystem::permissions(rig.documents(), c.documentsMode);
    const std::filesystem::path saved = rig.documents() / "Settings3.plist";
    const std::filesystem::path earlier = rig.documents() / "Settings2.plist";
    const std::optional<std::string> savedBytes = test::fileBytes(saved);
    const std::optional<std::string> earlierBytes = test::fileBytes(earlier);
    rig.clearLog();
    std::unique_ptr<ApplicationSettings> settings;
    {
      // InFolder aims the failure at the chosen folder for the listed steps, and it lasts through
      // the load and one saveSetting.
      const test::InjectedFileError injected(test::InFolder{c.dataFolder ? rig.dataRoot() : rig.documents()},
                                             c.steps, c.error);
      ::testing::internal::CaptureStderr();  // the keychain's and the user defaults' own lines
      settings = rig.make();
      EXPECT_FALSE(settings->saveSetting("Logged In", std::string("True")));
      ::testing::internal::GetCapturedStderr();
      // Only a folder that cannot be entered hides the saved e-mail; one that could not be made,
      // inspected or set private is still read.
      EXPECT_EQ(c.unreadMeanwhile ? "" : "saved@example.com", settings->getSetting("Email"));
    }
    // No case reports a missing file: a folder that cannot be reached is not taken to mean its
    // files are gone.
    EXPECT_EQ(0, rig.countLog("Data file not returned in documents")) << logText(rig);
    EXPECT_EQ(savedBytes, test::fileBytes(saved));
    // Superseded by the saved file when that was read, else kept as it is.
    EXPECT_EQ(c.unreadMeanwhile ? earlierBytes : std::nullopt, test::fileBytes(earlier));
    if (c.unreadMeanwhile) {
      EXPECT_EQ(1, rig.countLog("Settings: \"Settings3.plist\" was not written (\"Settings3.plist\" cannot be read: "
                                "cannot open " + saved.string() + ": " + std::strerror(c.error) +
                                "); the changes are kept unsaved"))
          << logText(rig);
    }

    ::testing::internal::CaptureStderr();
    // Once the folder is reachable, the save keeps every saved value, adds the refused Logged In,
    // and removes the earlier file.
    EXPECT_TRUE(settings->save());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("v7; Login/Login Via=Account; Login/Email=saved@example.com; State/Logged In=True", rig.savedView());
    EXPECT_FALSE(std::filesystem::exists(earlier));
    EXPECT_TRUE(setAside(saved).empty());
    EXPECT_TRUE(setAside(earlier).empty());
  }
}

// A password the keychain could not give at the load (a passing error) is not written over by a later
// save once the keychain can be read again; one edited since is.
TEST(ApplicationSettings, APasswordTheKeychainCouldNotGiveIsNotWrittenOver) {
  // For each passing error, the keychain file fails only during the second load.
  for (const test::PassingError& error : test::passingErrors()) {
    SCOPED_TRACE(error.what);
    test::SettingsRig rig;
    {
      std::unique_ptr<ApplicationSettings> first = rig.make();
      first->setSetting("Password", std::string("kept-secret"));
      ASSERT_TRUE(first->save());
    }
    std::unique_ptr<ApplicationSettings> settings;
    {
      const test::InjectedFileError injected(rig.dataRoot() / "Keychain" / "keychain.plist", error.step,
                                             error.error);
      ::testing::internal::CaptureStderr();
      settings = rig.make();
      ::testing::internal::GetCapturedStderr();
      // The password could not be read, so it shows empty, and that empty value is not treated as
      // an edit.
      EXPECT_EQ("", settings->getSetting("Password"));
    }
    settings->setSetting("Email", std::string("me@example.com"));
    settings->setSetting("Group Password", std::string("new-group-secret"));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(settings->save());
    ::testing::internal::GetCapturedStderr();
    // The save keeps the password the keychain already held, restores it into the tree, and writes
    // only the edited Group Password.
    EXPECT_EQ("kept-secret", settings->getSetting("Password"));
    EXPECT_EQ("kept-secret", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Password]"));
    EXPECT_EQ("new-group-secret", rig.keychain().keychainStringFromMatchingIdentifier("Setting[Group Password]"));
    EXPECT_EQ("v7; Login/Email=me@example.com", rig.savedView());
  }
}

TEST(ApplicationSettings, ADamagedKeychainFileNoLongerStopsSaving) {
  test::SettingsRig rig;
  const std::filesystem::path keychain = rig.dataRoot() / "Keychain" / "keychain.plist";
  // The keychain file is replaced atomically by bytes that are not a property list.
  ASSERT_TRUE(device::writeFileAtomically(keychain, std::string("\xde\xad\xbe\xef random bytes", 17)));
  ::testing::internal::CaptureStderr();
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setSetting("Email", std::string("me@example.com"));
  settings->setSetting("Password", std::string("typed-secret"));
  EXPECT_TRUE(settings->save());
  ASSERT_TRUE(settings->saveSetting("LoggedInBefore", std::string("True")));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ("typed-secret", rig.make()->getSetting("Password"));  // kept for the next start
  // The damaged keychain file is set aside once and reported once on stderr, and saving goes on
  // with a fresh keychain.
  EXPECT_EQ(1u, setAside(keychain).size());
  EXPECT_NE(std::string::npos, errors.find("keychain: the keychain file is damaged")) << errors;
  EXPECT_EQ(errors.find("keychain: the keychain file is damaged"), errors.rfind("keychain: the keychain file is damaged"));
  EXPECT_FALSE(rig.logMentions("the settings are not written"));
}

TEST(ApplicationSettings, SavesThatKeepFailingAreSaidOnceUntilOneSucceeds) {
  test::SettingsRig rig;
  std::unique_ptr<ApplicationSettings> settings = rig.make();
  settings->setSetting("Email", std::string("me@example.com"));
  // A folder in the way of the saved file, then a keychain whose folder is a link to nowhere: neither
  // can be written, whoever runs the test.
  std::filesystem::create_directories(rig.documents() / "Settings3.plist" / "in-the-way");
  // Five failing saves log one line, and the successful save then logs once that the file is
  // written again.
  for (int save = 0; save < 5; ++save) EXPECT_FALSE(settings->save());
  std::filesystem::remove_all(rig.documents() / "Settings3.plist");
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(1, std::count_if(rig.logLines().begin(), rig.logLines().end(), [](const std::string& line) {
              return line.find("\"Settings3.plist\" was not written") != std::string::npos;
            }));
  EXPECT_EQ(1, rig.countLog("Settings: \"Settings3.plist\" is written again"));

  std::filesystem::remove_all(rig.dataRoot() / "Keychain");
  // Keychain is now a link to a missing target, so the keychain cannot make its folder and no
  // password can be stored.
  std::filesystem::create_symlink(rig.dataRoot() / "gone", rig.dataRoot() / "Keychain");
  settings->setSetting("Password", std::string("typed"));
  ::testing::internal::CaptureStderr();
  for (int save = 0; save < 8; ++save) EXPECT_FALSE(settings->save());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  // When the keychain refuses a password, nothing is written at all, and this is said once over
  // eight attempts; the keychain's own stderr line appears once too.
  EXPECT_EQ(1, rig.countLog("Settings: the keychain did not take a password; the settings are not written"));
  EXPECT_EQ(errors.find("keychain: cannot make the folder"), errors.rfind("keychain: cannot make the folder"));
  EXPECT_NE(std::string::npos, errors.find("keychain: cannot make the folder")) << errors;
  EXPECT_EQ("typed", settings->getSetting("Password"));  // the edit stays
  std::filesystem::remove(rig.dataRoot() / "Keychain");
  // With the link removed, the keychain can make its folder again, the save passes, and the
  // recovery is logged once.
  EXPECT_TRUE(settings->save());
  EXPECT_EQ(1, rig.countLog("Settings: the keychain takes the passwords again"));
  EXPECT_EQ("typed", rig.make()->getSetting("Password"));
}

}  // namespace
}  // namespace farview::app
