#pragma once
// Named notifications posted synchronously on the main thread to the observers of that name, in the
// order they were added. Observers are held weakly by an owner: a dead owner's observers are dropped.
// An observer removed during a post is not called afterwards in it; one added during a post is not
// called in it.
// Threads: main thread only (asserted).

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace farview::device {

struct Notification {
  std::string name;
  const void* sender = nullptr;  // who posted it (may be null)
  std::any userInfo;             // the record of that notification kind (e.g. KeyboardNotificationInfo)
};

namespace notification_names {
inline constexpr const char* kKeyboardWillShow = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShow = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHide = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHide = "UIKeyboardDidHideNotification";
inline constexpr const char* kWillUndoChange = "NSUndoManagerWillUndoChangeNotification";
inline constexpr const char* kDidUndoChange = "NSUndoManagerDidUndoChangeNotification";
inline constexpr const char* kWillRedoChange = "NSUndoManagerWillRedoChangeNotification";
inline constexpr const char* kDidRedoChange = "NSUndoManagerDidRedoChangeNotification";
inline constexpr const char* kWillResignActive = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackground = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kWillTerminate = "UIApplicationWillTerminateNotification";
}  // namespace notification_names

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // Calls `handler` for every notification of `name` from any sender while `owner` lives.
  void addObserver(const std::shared_ptr<const void>& owner, const std::string& name, Handler handler);
  // Removes every observation of `owner` (null-safe).
  void removeObserver(const void* owner);
  void post(const std::string& name, const void* sender = nullptr, std::any userInfo = {});

 private:
  struct Entry {
    std::uint64_t id;
    const void* key;
    std::weak_ptr<const void> owner;
    std::string name;
    Handler handler;
  };
  std::vector<Entry> m_entries;
  std::uint64_t m_nextId = 1;
};

}  // namespace farview::device
