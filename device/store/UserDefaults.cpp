#include "device/store/UserDefaults.h"

#include "device/ProgramLine.h"
#include "device/store/DataFolder.h"

namespace farview::device {

UserDefaults::UserDefaults(std::filesystem::path file) : m_file(std::move(file)) {
  LocalFileProblem problem;
  m_root = readPropertyListFile(m_file, {kMaxFileBytes, true, {}}, PLIST_DICT, "a dictionary", &problem);
  if (!m_root && !problem.missing) {
    std::string why;
    if (std::optional<std::filesystem::path> aside = moveAside(m_file, &why)) {
      writeProgramLine("user defaults: the file is damaged (" + problem.text + "); moved aside to " +
                       aside->string() + ", the user defaults start empty");
    } else {
      writeProgramLine("user defaults: the file is damaged (" + problem.text + ") and cannot be moved aside (" + why +
                       "); the user defaults start empty");
    }
  }
  if (!m_root) m_root.reset(plist_new_dict());
}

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

std::optional<std::int64_t> UserDefaults::integerForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  plist_t node = find(key);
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

void UserDefaults::set(const std::string& key, plist_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  plist_dict_set_item(m_root.get(), key.c_str(), value);  // takes the node
  m_changed = true;
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
  set(key, plist_new_string(value.c_str()));
}
void UserDefaults::setBool(const std::string& key, bool value) { set(key, plist_new_bool(value ? 1 : 0)); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) {
  set(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}
void UserDefaults::setDouble(const std::string& key, double value) { set(key, plist_new_real(value)); }
void UserDefaults::setData(const std::string& key, const std::string& bytes) {
  set(key, plist_new_data(bytes.data(), bytes.size()));
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (find(key) == nullptr) return;
  plist_dict_remove_item(m_root.get(), key.c_str());
  m_changed = true;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_changed) return true;
  std::optional<std::string> bytes = binaryPropertyList(m_root.get());
  std::string problem = "the values cannot be serialised";
  if (!bytes || !writeFileAtomically(m_file, *bytes, &problem)) {
    m_unwritable.failed("user defaults: " + problem + "; the values are kept for this run and written at the next "
                        "save that succeeds");
    return false;
  }
  m_unwritable.succeeded("user defaults: " + m_file.string() + " is written again");
  m_changed = false;
  return true;
}

}  // namespace farview::device
