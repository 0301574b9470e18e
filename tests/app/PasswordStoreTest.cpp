// The keychain's store chosen at start from password_store: the keyring a session bus offers (a private
// Secret Service here), or the file, said in one line; "keyring" without one is an error.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config/PasswordStore.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/RequiredPrograms.h"

namespace farview::app {
namespace {

TEST(PasswordStore, TheSettingAndTheDesktopChooseTheStore) {
  FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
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

// A locked or missing default collection is opened before anything else asks the keyring, with one
// line while its prompt shows (without a display the prompt fails at once, as a dismissed one does);
// the keyring stays the store, and refuses what the dismissed prompt left closed. "file" asks nothing.
TEST(PasswordStore, ALockedOrMissingKeyringIsOpenedFirstWithOneLine) {
  FARVIEW_SKIP_WITHOUT(test::missingKeyringProgram());
  const std::string file = "/home/someone/.local/share/farview/Keychain/keychain.plist";
  const std::vector<std::string> waiting{"waiting for the keyring (a prompt is shown)"};
  struct Case {
    const char* name;
    bool defaultCollection;
    bool locked;
    const char* setting;
    bool prompted;
  };
  for (const Case& c : {Case{"unlocked", true, false, "auto", false}, Case{"locked", true, true, "auto", true},
                        Case{"missing", false, false, "auto", true}, Case{"locked, keyring only", true, true, "keyring", true},
                        Case{"locked, file", true, true, "file", false}}) {
    SCOPED_TRACE(c.name);
    test::PrivateKeyring service(test::PrivateKeyring::Options{c.defaultCollection, ""});
    ASSERT_TRUE(service.started()) << service.errors();
    if (c.locked) {
      ASSERT_TRUE(service.lock());
    }
    std::vector<std::string> lines;
    const PasswordStore store =
        choosePasswordStore(c.setting, file, [&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(c.prompted ? waiting : std::vector<std::string>{}, lines);
    EXPECT_EQ(std::string(c.setting) != "file", store.keyring != nullptr);
    EXPECT_EQ("", store.error);
    if (store.keyring && c.prompted) {
      EXPECT_EQ(device::Keyring::Answer::Refused, store.keyring->store({"com.farview.browser", "Setting[Password]"}, "x"));
    }
  }
}

}  // namespace
}  // namespace farview::app
