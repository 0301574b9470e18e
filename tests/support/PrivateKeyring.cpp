/*
 * Runs kScript under dbus-run-session in a private folder, feeds it the password line and reads
 * back the bus address the script prints. A ScopedEnv then names that bus, so the secret-tool and
 * dbus-send calls made by lookup, search, lock and pause reach the private service. The destructor
 * undoes these steps in order: the environment, then resume, then the session's input, then the
 * folder.
 */
#include "tests/support/PrivateKeyring.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/ChildProcess.h"
#include "tests/support/RequiredPrograms.h"
#include "tests/support/RunProcess.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/Wait.h"

namespace farview::test {
namespace {

// The constructor writes this only when Options::defaultCollection is set.
constexpr const char* kPassword = "private-keyring-login";

// The session: the password on the first line of its input unlocks the login collection (the default
// one; an empty line: none is made); the line "BUS <address>" says that the Secret Service is on the
// bus; the session ends with its input.
constexpr const char* kScript = R"(read -r password || exit 1
if [ -n "$password" ]; then
  printf %s "$password" | gnome-keyring-daemon --unlock --components=secrets >&2 || exit 1
fi
gnome-keyring-daemon --start --components=secrets >&2 || exit 1
printf 'BUS %s\n' "$DBUS_SESSION_BUS_ADDRESS"
exec cat >/dev/null
)";

// Returns an empty path when mkdtemp fails; the constructor then gives up, and started() stays
// false.
std::filesystem::path makeFolder() {
  char name[] = "/tmp/farview-keyring-XXXXXX";
  if (::mkdtemp(name) == nullptr) return {};
  const std::filesystem::path folder(name);
  for (const char* sub : {"data", "config", "run"}) {
    std::filesystem::create_directory(folder / sub);
    ::chmod((folder / sub).c_str(), 0700);
  }
  return folder;
}

std::vector<std::string> sessionCommand(const std::filesystem::path& folder, const std::string& display) {
  if (folder.empty()) return {"false"};
  // env -u clears the test's own display and bus, so the daemon reaches no outside session and
  // shows prompts only on the given display.
  std::vector<std::string> command{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "DBUS_SESSION_BUS_ADDRESS"};
  if (!display.empty()) command.push_back("DISPLAY=" + display);
  // HOME and the XDG folders point inside the private folder, so the daemon's keyrings and sockets
  // stay there.
  for (const std::string& word : {"HOME=" + folder.string(), "XDG_DATA_HOME=" + (folder / "data").string(),
                                  "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                  "XDG_RUNTIME_DIR=" + (folder / "run").string(), std::string("dbus-run-session"),
                                  std::string("--"), std::string("sh"), std::string("-c"), std::string(kScript)}) {
    command.push_back(word);
  }
  return command;
}

}  // namespace

std::string missingKeyringProgram() {
  return firstMissingProgram({"dbus-run-session", "dbus-send", "gnome-keyring-daemon", "secret-tool"});
}

PrivateKeyring::PrivateKeyring(const Options& options)
    : m_folder(makeFolder()), m_session(sessionCommand(m_folder, options.display)) {
  if (m_folder.empty() || !m_session.started()) return;
  // kScript's read takes this one line: the password, or an empty line so that its unlock step is
  // skipped.
  m_session.writeInput((options.defaultCollection ? std::string(kPassword) : std::string()) + "\n");
  // True only once the newline after "BUS " has arrived, so the address is never read cut short.
  const auto announced = [](const std::string& out) {
    const std::size_t at = out.find("BUS ");
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  };
  if (!m_session.waitForOutput(announced, std::chrono::seconds(30))) return;
  const std::string out = m_session.output();
  // 4 is the length of "BUS ".
  const std::size_t start = out.find("BUS ") + 4;
  m_address = out.substr(start, out.find('\n', start) - start);
  m_bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_address);
}

PrivateKeyring::~PrivateKeyring() {
  // The environment goes back first; a paused service must be continued before it can exit with
  // its bus.
  m_bus.reset();
  resume();
  // The session ends with its input; the bus goes, and the service with it.
  m_session.closeInput();
  m_session.waitUntilOutputEnds(std::chrono::seconds(10));
  m_session.stop();
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

std::optional<std::string> PrivateKeyring::lookup(const std::string& service, const std::string& account) const {
  // A non-zero status gives nullopt whether there is no item or no answer.
  const ProcessResult result = runProcess({"secret-tool", "lookup", "service", service, "account", account});
  if (result.status != 0) return std::nullopt;
  return result.output;
}

std::string PrivateKeyring::search(const std::string& service, const std::string& account) const {
  return runProcess({"secret-tool", "search", "--all", "service", service, "account", account}).output;
}

bool PrivateKeyring::lock() const {
  const ProcessResult result =
      runProcess({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                  "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/aliases/default"});
  // The answer lists what was locked (and no prompt).
  return result.status == 0 && result.output.find("\"/org/freedesktop/secrets/aliases/default\"") != std::string::npos;
}

bool PrivateKeyring::pause() {
  const ProcessResult owner =
      runProcess({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
  // The reply holds the pid as "uint32 <n>"; 7 skips that prefix.
  const std::size_t at = owner.output.find("uint32 ");
  if (owner.status != 0 || at == std::string::npos) return false;
  const pid_t pid = static_cast<pid_t>(std::strtol(owner.output.c_str() + at + 7, nullptr, 10));
  // m_servicePid is set only after the signal succeeded, so resume continues only a process that
  // this call stopped.
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  m_servicePid = pid;
  // Stopped once the kernel says so; until then it might still answer.
  return waitUntil([pid] { return processState(pid) == 'T'; });
}

void PrivateKeyring::resume() {
  // Resetting to -1 makes a second call, such as the destructor's, do nothing.
  if (m_servicePid > 0) ::kill(m_servicePid, SIGCONT);
  m_servicePid = -1;
}

}  // namespace farview::test
