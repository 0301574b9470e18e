/*
 * Keeps the user defaults dictionary in memory and saves it to the store file. The constructor and
 * each synchronize call read() under m_mutex; read() loads and settles the file, then lays values
 * set or removed while the file was unread over the file's own. The typed readers and setters work
 * on m_root under the same mutex, and every setter goes through set(), which records each key's
 * origin. synchronize writes only after a successful read, and m_unwritable reports the first
 * failed write and the next one that succeeds.
 */
#include "device/store/UserDefaults.h"

#include "device/ProgramLine.h"
#include "device/store/DataFolder.h"

namespace farview::device {

// The lock is taken only because read() expects m_mutex held; m_root starts as an empty
// dictionary, so the first merge adds nothing.
UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)), m_root(plist_new_dict()) {
  std::lock_guard<std::mutex> lock(m_mutex);
  read();
}

void UserDefaults::read() {
  LocalFileProblem problem;
  PlistPtr root = readPropertyListFile(m_file, {kMaxFileBytes, true, {}}, PLIST_DICT, "a dictionary", &problem);
  const UnreadStoreFile unread = root ? UnreadStoreFile{} : settleUnreadStoreFile(m_file, problem);
  // Only a file that could not be read for a passing reason reaches Kept; the other three fates go
  // on with an empty dictionary.
  switch (unread.fate) {
    case UnreadStoreFile::Fate::Missing:
      break;
    case UnreadStoreFile::Fate::MovedAside:
      writeProgramLine("user defaults: the file is damaged (" + problem.text + "); moved aside to " +
                       unread.aside.string() + ", the user defaults start empty");
      break;
    case UnreadStoreFile::Fate::NotMoved:
      writeProgramLine("user defaults: the file is damaged (" + problem.text + ") and cannot be moved aside (" +
                       unread.whyNotMoved + "); the user defaults start empty");
      break;
    case UnreadStoreFile::Fate::Kept:
      // Returning here leaves m_root and both pending key sets untouched, so the next synchronize
      // can merge them once the read succeeds.
      m_unread = true;
      m_unwritable.failed("user defaults: the file cannot be read (" + problem.text +
                          "); it is left as it is, and what is set is kept for this run and written once it can be "
                          "read");
      return;
  }
  if (!root) root.reset(plist_new_dict());
  // What was set or removed while the file could not be read goes over the file's values, but for a
  // value made up from nothing: the file's own one stays.
  for (const std::string& key : m_madeUpWhileUnread) {
    // Dropping the made-up entry before the merge keeps the file's value: with 5 under a key in
    // the file and a made-up 1 set while unread, 5 stays.
    if (plist_dict_get_item(root.get(), key.c_str()) != nullptr) plist_dict_remove_item(m_root.get(), key.c_str());
  }
  m_madeUpWhileUnread.clear();
  // plist_dict_merge takes a pointer to the target, so root gives up ownership for the call and
  // takes it back afterwards; entries from m_root win over the file's.
  plist_t merged = root.release();
  plist_dict_merge(&merged, m_root.get());  // copies the entries
  root.reset(merged);
  // Removals apply after the merge, so a key removed while unread is gone even though the file
  // held it.
  for (const std::string& key : m_removedWhileUnread) {
    if (plist_dict_get_item(root.get(), key.c_str()) != nullptr) plist_dict_remove_item(root.get(), key.c_str());
  }
  m_removedWhileUnread.clear();
  m_root = std::move(root);
  // Only a file that was unread before reports that it reads again, which closes the failure line
  // opened in the Kept case.
  if (m_unread) m_unwritable.succeeded("user defaults: " + m_file.string() + " is read again");
  m_unread = false;
}

// Null when the key is absent; the caller must hold m_mutex.
plist_t UserDefaults::find(const std::string& key) const { return plist_dict_get_item(m_root.get(), key.c_str()); }

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return plistString(find(key));
}

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  plist_t node = find(key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

bool UserDefaults::unread() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_unread;
}

std::optional<std::int64_t> UserDefaults::integerForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  plist_t node = find(key);
  // Only unsigned integer nodes count; a real or a string under the key gives none.
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return static_cast<std::int64_t>(value);  // the format stores signed 64-bit integers
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  plist_t node = find(key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_REAL) return std::nullopt;
  double value = 0;
  plist_get_real_val(node, &value);
  return value;
}

std::optional<std::string> UserDefaults::dataForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return plistData(find(key));
}

bool UserDefaults::hasKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return find(key) != nullptr;
}

void UserDefaults::set(const std::string& key, plist_t value, Origin origin) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The new node replaces any earlier value of another kind under the same key.
  plist_dict_set_item(m_root.get(), key.c_str(), value);  // takes the node
  // A later set cancels a pending removal, so the set value reaches the file.
  m_removedWhileUnread.erase(key);
  // The last set decides how the key meets the file's value.
  if (m_unread && origin == Origin::MadeUp) {
    m_madeUpWhileUnread.insert(key);
  } else {
    m_madeUpWhileUnread.erase(key);
  }
  m_changed = true;
}

void UserDefaults::setString(const std::string& key, const std::string& value, Origin origin) {
  set(key, plist_new_string(value.c_str()), origin);
}
void UserDefaults::setBool(const std::string& key, bool value, Origin origin) {
  set(key, plist_new_bool(value ? 1 : 0), origin);
}
// The cast keeps the bits: -1 is stored as 2^64-1, and integerForKey casts it back to -1.
void UserDefaults::setInteger(const std::string& key, std::int64_t value, Origin origin) {
  set(key, plist_new_uint(static_cast<std::uint64_t>(value)), origin);
}
void UserDefaults::setDouble(const std::string& key, double value, Origin origin) {
  set(key, plist_new_real(value), origin);
}
void UserDefaults::setData(const std::string& key, const std::string& bytes, Origin origin) {
  set(key, plist_new_data(bytes.data(), bytes.size()), origin);
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // While unread, the removal counts as a change even when the key is absent in memory, because
  // the file may still hold it.
  if (m_unread) {
    // The unread file may hold it: removed there too once it is read.
    m_removedWhileUnread.insert(key);
    m_madeUpWhileUnread.erase(key);
    m_changed = true;
  }
  if (find(key) == nullptr) return;
  plist_dict_remove_item(m_root.get(), key.c_str());
  m_changed = true;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Never written over before it was read: its values would be lost.
  if (m_unread) read();
  if (m_unread) return false;
  if (!m_changed) return true;
  std::string problem;
  // On failure m_changed stays true, so the next synchronize tries the same values again.
  if (!writeStorePropertyList(m_file, m_root.get(), kMaxFileBytes, &problem)) {
    m_unwritable.failed("user defaults: " + problem + "; the values are kept for this run and written at the next "
                        "save that succeeds");
    return false;
  }
  m_unwritable.succeeded("user defaults: " + m_file.string() + " is written again");
  m_changed = false;
  return true;
}

}  // namespace farview::device
