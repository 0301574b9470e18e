// The application program `farview` and what it keeps across starts: the account's password in the
// desktop's keyring (a private Secret Service) or, without a session bus, in the keychain file; stores
// damaged before the start; a data folder that takes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/app-e2e/LifeCycle.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/TextChecks.h"

namespace farview::test {
namespace {

// With the desktop's keyring, the settings screens keep the account's password there and in no file of
// the data folder, and the next start logs in with it.
TEST_F(AppLifeCycle, TheKeyringKeepsTheSettingsPasswordForTheNextStart) {
  FARVIEW_SKIP_WITHOUT(missingKeyringProgram());
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  startService({});
  const ProgramRun saved = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                    kWaitBrowsing);
  expectPassed(saved);
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_TRUE(keyring.lookup(kKeychainService, "UID[localhost]")) << "the device's UID";
  EXPECT_NE(keyring.search(kKeychainService, kPasswordItem).find("label = Farview: Setting[Password]"),
            std::string::npos);
  EXPECT_FALSE(inADataFile(kPassword));
  EXPECT_EQ(saved.errors.find("passwords are kept in the file"), std::string::npos) << saved.errors;

  const ProgramRun next = playTour(kWaitBrowsing);
  expectPassed(next);
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_EQ(runs.size(), 3u);  // the device's own login, the account's, and the next start's
  EXPECT_NE(runs[2]["body"].asString().find("email=demo%40example.com"), std::string::npos);
  const std::vector<Json::Value> stops = events("stop");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_TRUE(stops[1]["match"].asBool()) << "closing fetched the stop address with the keyring's password";
  EXPECT_FALSE(inADataFile(kPassword));
  expectNoSecret(next, {});
}

// Without a session bus the keychain file keeps the password and the program says so once; a keyring
// that refuses (its collection locked) leaves it there and the login goes on with it; the first start
// with a keyring that answers moves it into the keyring and out of the file.
TEST_F(AppLifeCycle, APasswordInTheFileMovesIntoTheKeyringUnlessTheKeyringRefuses) {
  FARVIEW_SKIP_WITHOUT(missingKeyringProgram());
  startService({});
  const ProgramRun inFile = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                     kWaitBrowsing);
  expectPassed(inFile);
  EXPECT_EQ(count(inFile.errors, "farview: passwords are kept in the file " + keychainFile().string() +
                                     " (mode 0600), not in a keyring: no session bus\n"),
            1u)
      << inFile.errors;
  EXPECT_NE(readText(keychainFile()).find(kPassword), std::string::npos);
  expectNoSecret(inFile, {});
  {
    PrivateKeyring locked;
    ASSERT_TRUE(locked.started()) << locked.errors();
    ASSERT_TRUE(locked.lock());
    const ProgramRun refused = playTour(kWaitBrowsing);
    expectPassed(refused);
    // The locked keyring prompted at start (the prompt fails without a display, as a dismissed one does).
    EXPECT_EQ(count(refused.errors, "farview: waiting for the keyring (a prompt is shown)\n"), 1u) << refused.errors;
    EXPECT_EQ(count(refused.errors, "keychain: the keyring refused"), 1u) << refused.errors;
    EXPECT_EQ(refused.errors.find("passwords are kept in the file"), std::string::npos);
    EXPECT_NE(readText(keychainFile()).find(kPassword), std::string::npos);
    EXPECT_EQ(locked.search(kKeychainService, kPasswordItem), "");
    EXPECT_TRUE(events("stop").back()["match"].asBool()) << "the session logged in with the file's password";
    expectNoSecret(refused, {});
  }
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  const ProgramRun moved = playTour(kWaitBrowsing);
  expectPassed(moved);
  EXPECT_EQ(keyring.lookup(kKeychainService, kPasswordItem), kPassword);
  EXPECT_FALSE(inADataFile(kPassword));
  EXPECT_TRUE(events("stop").back()["match"].asBool());
  EXPECT_EQ(events("stop").size(), 3u);
  EXPECT_EQ(moved.errors.find("keychain:"), std::string::npos) << moved.errors;
  EXPECT_EQ(moved.errors.find("waiting for the keyring"), std::string::npos) << "an unlocked keyring prompted";
}

// The device's stores damaged before the start: random bytes in the keychain's file, a FIFO in the user
// defaults' place, a folder in the saved settings' place. The start neither hangs nor floods: each is
// moved aside, said once with where it went, and the account typed in the settings is saved and used
// by the next start.
TEST_F(AppLifeCycle, DamagedStoresAreMovedAsideOnceAndSavingWorksAgain) {
  startService({});
  const std::filesystem::path defaults = dataRoot() / "Preferences" / "com.farview.browser.plist";
  writePrivate(keychainFile(), std::string("\x8f\x01\xfe random bytes \x00\x7f", 19));
  writePrivate(defaults.parent_path() / "other.plist", "");
  ASSERT_EQ(::mkfifo(defaults.c_str(), 0600), 0);
  std::filesystem::create_directories(dataRoot() / "Documents" / "Settings3.plist" / "inside");
  const ProgramRun saved = playTour(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword) + ",\n" +
                                    kWaitBrowsing);
  expectPassed(saved);
  EXPECT_EQ(count(saved.errors, "farview: keychain: the keychain file is damaged"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "farview: user defaults: the file is damaged"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "Settings: \"Settings3.plist\" is damaged; moved aside to"), 1u) << saved.errors;
  EXPECT_EQ(count(saved.errors, "the settings are not written"), 0u) << saved.errors;
  for (const std::filesystem::path& file : {keychainFile(), defaults, dataRoot() / "Documents" / "Settings3.plist"}) {
    EXPECT_EQ(setAside(file).size(), 1u) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file << " written anew";
  }

  const ProgramRun next = playTour(kWaitBrowsing);
  expectPassed(next);
  EXPECT_EQ(next.errors.find("damaged"), std::string::npos) << next.errors;
  const std::vector<Json::Value> runs = requests("/run");
  ASSERT_FALSE(runs.empty());
  EXPECT_NE(runs.back()["body"].asString().find("email=demo%40example.com"), std::string::npos);
  EXPECT_TRUE(events("stop").back()["match"].asBool()) << "the next start logged in with the saved password";
}

// A data folder where nothing can be written (its stores' folders are links to nowhere, which stop
// root too): the application browses and ends well, and each store's failure is one line, not one per
// attempt, though each store was written to several times (every write first makes the store's folder:
// those calls are counted from outside, by strace).
TEST_F(AppLifeCycle, ADataFolderThatTakesNothingIsSaidOncePerStore) {
  FARVIEW_SKIP_WITHOUT(firstMissingProgram({"strace"}));
  startService({});
  std::filesystem::create_directories(dataRoot());
  for (const char* folder : {"Keychain", "Preferences"}) {
    std::filesystem::create_symlink(m_state.path() / "gone", dataRoot() / folder);
  }
  // LeakSanitizer does not run under a tracer.
  withoutLeakCheck();
  const std::filesystem::path trace = m_state.path() / "mkdir.trace";
  // The settings' save is refused (the keychain takes no password); the tour goes on to the login.
  ChildProcess program({"strace", "-f", "-qq", "-e", "trace=mkdir,mkdirat", "-o", trace.string(), FARVIEW_PROGRAM, "--tour",
                        tourFile(std::string(kWaitBrowsing) + ",\n" + saveAccountAndLogIn(kPassword))});
  ASSERT_TRUE(program.started());
  const ProgramRun run = finishProgram(program);
  expectPassed(run);
  EXPECT_EQ(count(run.errors, "farview: keychain: cannot make the folder"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "farview: user defaults: cannot make the folder"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "the keychain did not take a password"), 1u) << run.errors;
  EXPECT_EQ(count(run.errors, "device UID: the keychain did not keep it"), 1u) << run.errors;
  const std::string calls = readText(trace);
  for (const char* folder : {"Keychain", "Preferences"}) {
    EXPECT_GE(count(calls, "\"" + (dataRoot() / folder).string() + "\","), 2u) << folder << "\n" << calls;
  }
}

}  // namespace
}  // namespace farview::test
