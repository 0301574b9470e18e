#include "app/config/PasswordStore.h"

namespace farview::app {

PasswordStore choosePasswordStore(const std::string& setting, const std::filesystem::path& keychainFile,
                                  const std::function<void(const std::string&)>& log, std::chrono::milliseconds bound,
                                  std::chrono::milliseconds promptWait) {
  PasswordStore store;
  const std::string inTheFile = "passwords are kept in the file " + keychainFile.string() + " (mode 0600)";
  if (setting == "file") {
    store.note = inTheFile + ": password_store is file";
    return store;
  }
  device::Keyring::Connection connection = device::Keyring::connect(bound);
  if (connection.keyring) {
    // What a dismissed prompt leaves refused, the keychain's first call meets and says (its items then
    // stay where they are, what is saved goes to the file).
    connection.keyring->openDefaultCollection(promptWait, [&log] {
      if (log) log("waiting for the keyring (a prompt is shown)");
    });
    store.keyring = std::move(connection.keyring);
    store.keyringOnly = setting == "keyring";
  } else if (setting == "keyring") {
    store.error = "password_store is keyring, but there is no keyring: " + connection.problem;
  } else {
    store.note = inTheFile + ", not in a keyring: " + connection.problem;
  }
  return store;
}

}  // namespace farview::app
