#include "device/ui/NotificationCenter.h"

#include <algorithm>

#include "device/ui/UiThread.h"

namespace farview::device {

void NotificationCenter::addObserver(const std::shared_ptr<const void>& owner, const std::string& name,
                                     Handler handler) {
  FARVIEW_UI_THREAD();
  FARVIEW_CHECK(owner != nullptr);
  m_entries.push_back(Entry{m_nextId++, owner.get(), owner, name, std::move(handler)});
}

void NotificationCenter::removeObserver(const void* owner) {
  FARVIEW_UI_THREAD();
  std::erase_if(m_entries, [owner](const Entry& e) { return e.key == owner; });
}

void NotificationCenter::post(const std::string& name, const void* sender, std::any userInfo) {
  FARVIEW_UI_THREAD();
  const Notification notification{name, sender, std::move(userInfo)};
  // Only the observers present now; each one is looked up again before its call, so a removal
  // during the post is honoured.
  std::vector<std::uint64_t> ids;
  for (const Entry& e : m_entries) {
    if (e.name == name) ids.push_back(e.id);
  }
  for (std::uint64_t id : ids) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it == m_entries.end()) continue;
    auto owner = it->owner.lock();
    if (!owner) {
      m_entries.erase(it);
      continue;
    }
    Handler handler = it->handler;  // the entry may go away during the call
    handler(notification);
  }
}

}  // namespace farview::device
