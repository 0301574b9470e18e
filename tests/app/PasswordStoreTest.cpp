// The keychain's store chosen at start from password_store: the keyring a session bus offers (a private
// Secret Service here), or the file, said in one line; "keyring" without one is an error.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/config/PasswordStore.h"
#include "tests/support/PrivateKeyring.h"

namespace farview::app {
namespace {

TEST(PasswordStore, TheSettingAndTheDesktopChooseTheStore) {
  if (const std::string missing = test::missingKeyringProgram(); !missing.empty()) {
    GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
  }
  test::PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.errors();
  const std::string file = "/home/someone/.local/share/farview/Keychain/keychain.plist";
  struct Case {
    const char* setting;
    bool sessionBus;
    bool keyring;
    bool keyringOnly;
    const char* note;   // empty: none
    const char* error;  // empty: none
  };
  const std::string inTheFile = "passwords are kept in the file " + file + " (mode 0600)";
  for (const Case& c : {
           Case{"auto", true, true, false, "", ""},
           Case{"keyring", true, true, true, "", ""},
           Case{"file", true, false, false, ": password_store is file", ""},
           Case{"auto", false, false, false, ", not in a keyring: no session bus", ""},
           Case{"keyring", false, false, false, "", "password_store is keyring, but there is no keyring: no session bus"},
           Case{"file", false, false, false, ": password_store is file", ""},
       }) {
    SCOPED_TRACE(std::string(c.setting) + (c.sessionBus ? " with a session bus" : " without one"));
    std::optional<test::NoSessionBus> noBus;
    if (!c.sessionBus) noBus.emplace();
    const PasswordStore store = choosePasswordStore(c.setting, file);
    EXPECT_EQ(c.keyring, store.keyring != nullptr);
    EXPECT_EQ(c.keyringOnly, store.keyringOnly);
    EXPECT_EQ(*c.note ? inTheFile + c.note : "", store.note);
    EXPECT_EQ(c.error, store.error);
  }
}

}  // namespace
}  // namespace farview::app
