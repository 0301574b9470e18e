#pragma once
// The desktop's keyring: the Secret Service on the session bus (GNOME Keyring, KWallet, KeePassXC),
// through libsecret. Items live in the user's default collection under our own schema
// "com.farview.Keychain", found by two attributes, service and account, and labelled
// "Farview: <account>" so that a person recognises them in their keyring's window.
// Before the other calls, `openDefaultCollection` makes the default collection usable once: it unlocks
// it, or creates it where there is none, which shows the person a prompt and waits as long as a person
// needs. The other calls never prompt: each waits for the service at most the bound given to `connect`,
// and one that meets a locked or missing collection, an error or the bound is refused. A call past its
// bound is cancelled, which dismisses its prompt, and given at most a second more to end; what the
// service still does with it afterwards is not waited for.
// Threads: any. m_mutex serialises the calls; each runs libsecret on the object's own GLib main
// context, which the calling thread iterates until the answer comes or the bound passes.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace farview::device {

class Keyring {
 public:
  static constexpr std::chrono::milliseconds kDefaultBound{5000};
  // How long `openDefaultCollection` waits for the person to answer its prompt.
  static constexpr std::chrono::milliseconds kPromptWait{120000};

  enum class Answer { Done, NotFound, Refused };

  struct Item {
    std::string service;
    std::string account;
  };

  struct Connection {
    std::shared_ptr<Keyring> keyring;  // null: `problem` says why there is none
    std::string problem;
  };

  // Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS, or the socket "bus" in
  // $XDG_RUNTIME_DIR. Without one nothing is asked (and no bus is launched).
  static bool sessionBusNamed();

  // Connects to the session bus and opens a session with its Secret Service (starting the service
  // when the bus knows how); none when no session bus is named or answers, or no Secret Service does,
  // within `bound`. The bound then holds for every call.
  static Connection connect(std::chrono::milliseconds bound = kDefaultBound);

  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Makes the default collection usable: Done at once when it is there and unlocked; otherwise calls
  // `prompting` (a prompt is shown now), asks the service to unlock the collection, or to create it
  // when there is none, and waits at most `promptWait` for the person to answer. Refused when the
  // person dismissed the prompt, did not answer in time (the prompt is then dismissed) or the service
  // refused.
  Answer openDefaultCollection(std::chrono::milliseconds promptWait, const std::function<void()>& prompting);

  // The item's secret; refused when its collection is locked.
  Answer lookup(const Item& item, std::string* data);
  // Stores the item in the default collection, replacing one with the same attributes; refused when
  // that collection is locked or missing.
  Answer store(const Item& item, std::string_view data);
  // Deletes the item; NotFound when no unlocked item matched.
  Answer clear(const Item& item);

  // The bound of the calls from now on (a test shortens it to meet a service that does not answer).
  void setBound(std::chrono::milliseconds bound);

  // Why the last refused call was refused, in one line without any secret.
  std::string refusal() const;

  // "Farview: <account>".
  static std::string labelOf(const Item& item) { return "Farview: " + item.account; }

 private:
  struct Glib;  // the GLib and libsecret objects
  Keyring(std::unique_ptr<Glib> glib, std::chrono::milliseconds bound);

  std::unique_ptr<Glib> m_glib;
  mutable std::mutex m_mutex;
  std::chrono::milliseconds m_bound;  // guarded by m_mutex
  std::string m_refusal;              // guarded by m_mutex
};

}  // namespace farview::device
