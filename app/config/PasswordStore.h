#pragma once
// Where the keychain keeps the settings' passwords and the device's UID, chosen once at start from the
// configuration's password_store:
//   auto     the desktop's keyring when a session bus answers and a Secret Service is there; otherwise
//            the private file (mode 0600), which the program then names in one line
// Before anything else asks it, the keyring's default collection is made usable once: when it is locked
// or missing, one line says that a prompt is shown ("waiting for the keyring (a prompt is shown)") and
// the person has `promptWait` to unlock or create it. After a dismissed prompt the keyring refuses at
// the keychain's first call, which says so in its line: what is saved goes to the file (with keyring,
// is refused).
//   keyring  the keyring; without one the program does not start. What the keyring refuses while the
//            program runs is not written to the file instead.
//   file     the private file alone
// Threads: the main thread, at start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/store/Keyring.h"

namespace farview::app {

struct PasswordStore {
  std::shared_ptr<device::Keyring> keyring;  // null: the file alone
  bool keyringOnly = false;
  std::string note;   // the one line to say at start when the file keeps the passwords
  std::string error;  // "keyring" without one: the start-up error, in one line
};

// `setting` is the configuration's value ("auto", "keyring" or "file"); `keychainFile` the file store;
// `log` takes the line said before a prompt.
PasswordStore choosePasswordStore(const std::string& setting, const std::filesystem::path& keychainFile,
                                  const std::function<void(const std::string&)>& log = {},
                                  std::chrono::milliseconds bound = device::Keyring::kDefaultBound,
                                  std::chrono::milliseconds promptWait = device::Keyring::kPromptWait);

}  // namespace farview::app
