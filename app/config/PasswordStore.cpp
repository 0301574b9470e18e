#include "app/config/PasswordStore.h"

namespace farview::app {

PasswordStore choosePasswordStore(const std::string& setting, const std::filesystem::path& keychainFile,
                                  std::chrono::milliseconds bound) {
  PasswordStore store;
  const std::string inTheFile = "passwords are kept in the file " + keychainFile.string() + " (mode 0600)";
  if (setting == "file") {
    store.note = inTheFile + ": password_store is file";
    return store;
  }
  device::Keyring::Connection connection = device::Keyring::connect(bound);
  if (connection.keyring) {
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
