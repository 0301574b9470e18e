#pragma once
// What the life-cycle tests of the application program share: their fixture (which may record the
// addresses the program opens and run it in a window), the tour's wait for browsing, the settings'
// account saved and logged in, and the keychain's names for the account's password.
// Threads: the test thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app-e2e/ProgramRun.h"

namespace farview::test {

// The keychain's service (the bundle identifier) and the account password's item.
constexpr const char* kKeychainService = "com.farview.browser";
constexpr const char* kPasswordItem = "Setting[Password]";

// The life-cycle runs may also record the addresses the program opens, and run it in a window.
class AppLifeCycle : public ProgramFixture {
 protected:
  // The system's opener for the program: a script that appends each address it gets to a file, whose
  // path it returns.
  std::filesystem::path recordingOpener();
};

// From the browsing main screen: the settings' account with the demo e-mail and `password` typed and
// saved, then Login (the session stops for the new login first).
std::string saveAccountAndLogIn(const std::string& password);

// The lines a file holds, once `count` of them are there (the openers the program started may still
// be writing when it ends); what is there after 10 s otherwise.
std::vector<std::string> linesOnceThere(const std::filesystem::path& file, std::size_t count);

}  // namespace farview::test
