#pragma once
// A real Secret Service of the test's own: `dbus-run-session` starts a private session bus, on which
// gnome-keyring-daemon runs with its login collection (the default one) unlocked by a password the
// rig chooses; its files and sockets are in a private folder under /tmp (socket paths are short).
// While the object lives, DBUS_SESSION_BUS_ADDRESS names that bus, so that the test and the programs
// it starts use it; `secret-tool` reads back what they stored. Without a display a prompt (to unlock a
// locked collection, or to create a missing one) fails at once, as a dismissed one does; given one
// (a VirtualDisplay), the service shows its prompts there (gcr-prompter), for xdotool to answer. A
// keyring may also start without any default collection. Tests skip when one of the programs is
// missing, and fail in CI (RequiredPrograms.h).
// NoSessionBus is the opposite: an environment that names no session bus at all.
// Threads: the test thread.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"

namespace farview::test {

// The first of dbus-run-session, dbus-send, gnome-keyring-daemon and secret-tool that is not
// installed, or empty when all are.
std::string missingKeyringProgram();

class PrivateKeyring {
 public:
  struct Options {
    bool defaultCollection = true;  // false: no collection but the session's, no default alias
    std::string display;            // where the prompts show; empty: none
  };
  PrivateKeyring() : PrivateKeyring(Options{}) {}
  explicit PrivateKeyring(const Options& options);
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Whether the Secret Service answers on the private bus.
  bool started() const { return !m_address.empty(); }
  // What went wrong at start: the programs' own messages.
  std::string errors() const { return m_session.errorOutput(); }

  // The secret of the item with these attributes (secret-tool lookup); none when there is none.
  std::optional<std::string> lookup(const std::string& service, const std::string& account) const;
  // What secret-tool search tells of the items with these attributes (label, attributes), without
  // unlocking anything.
  std::string search(const std::string& service, const std::string& account) const;
  // Locks the default collection; true when the service did.
  bool lock() const;
  // Stops the service's process (SIGSTOP) or lets it go on, so that calls meet no answer.
  bool pause();
  void resume();

 private:
  std::filesystem::path m_folder;
  ChildProcess m_session;
  std::string m_address;
  std::unique_ptr<ScopedEnv> m_bus;
  pid_t m_servicePid = -1;  // while paused
};

// No session bus is named while the object lives: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR unset.
class NoSessionBus {
 public:
  NoSessionBus() : m_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt), m_runtime("XDG_RUNTIME_DIR", std::nullopt) {}

 private:
  ScopedEnv m_address;
  ScopedEnv m_runtime;
};

}  // namespace farview::test
