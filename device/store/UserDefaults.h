#pragma once
// The application's user defaults: one dictionary of typed values kept in a binary property list. Read
// when made; `synchronize` writes it back (temporary file, then rename; mode 0600 in a 0700 folder).
// Entries of kinds this class does not read (arrays, dictionaries, dates) are kept as they are.
// A missing file is an empty dictionary. The file is outside input: opened without blocking, a regular
// file once links are followed, read within kMaxFileBytes; a damaged one (bytes that are no
// dictionary, a FIFO or a folder in its place) is moved aside, never deleted, with one line that says
// where, and the defaults start empty. One that could not be read for a passing reason (no descriptor
// left, no permission, an I/O error) stays as it is: the defaults start with nothing from it, and each
// `synchronize` reads it again first and writes nothing until that succeeds; then what was set meanwhile
// goes over its values, item by item, and what was removed meanwhile goes from them. Except a value set
// as Origin::MadeUp, one the program made up because the defaults gave it nothing (a first count, a
// first-use date): when the file holds that key, the file's value stays and the made-up one is dropped.
// Origin::Choice, the default, is for a person's choice or a mark of what was done. The last set of a
// key decides; once the file is read, the origin makes no difference. A write that fails (or waits for
// that read) gives one line when that starts and one when it ends, however many writes fail between;
// the values stay and go with the next write.
// Threads: any; m_mutex guards the dictionary and the flags.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "device/RepeatedFailure.h"
#include "device/store/PropertyList.h"

namespace farview::device {

class UserDefaults {
 public:
  // A user defaults file longer than this is damaged.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  explicit UserDefaults(std::filesystem::path file);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Where a value set while the file is unread comes from, which decides how it meets the file's value
  // once the file reads (see above).
  enum class Origin { Choice, MadeUp };

  // Each reader answers only for a value of its own kind.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<bool> boolForKey(const std::string& key) const;
  std::optional<std::int64_t> integerForKey(const std::string& key) const;
  std::optional<double> doubleForKey(const std::string& key) const;
  std::optional<std::string> dataForKey(const std::string& key) const;
  bool hasKey(const std::string& key) const;
  // True while the file is there but could not be read (a passing error): none of its values is known.
  bool unread() const;

  void setString(const std::string& key, const std::string& value, Origin origin = Origin::Choice);
  void setBool(const std::string& key, bool value, Origin origin = Origin::Choice);
  void setInteger(const std::string& key, std::int64_t value, Origin origin = Origin::Choice);
  void setDouble(const std::string& key, double value, Origin origin = Origin::Choice);
  void setData(const std::string& key, const std::string& bytes, Origin origin = Origin::Choice);
  void remove(const std::string& key);

  // Writes the dictionary when it changed since the last write; true when the file holds it.
  bool synchronize();

  const std::filesystem::path& file() const { return m_file; }

 private:
  plist_t find(const std::string& key) const;  // with m_mutex held
  void set(const std::string& key, plist_t value, Origin origin);
  // With m_mutex held: reads the file, settling one that cannot be read.
  void read();

  const std::filesystem::path m_file;
  mutable std::mutex m_mutex;
  PlistPtr m_root;        // a dictionary; guarded by m_mutex
  bool m_changed = false;  // guarded by m_mutex
  bool m_unread = false;   // guarded by m_mutex: the file is there but could not be read yet
  std::set<std::string> m_removedWhileUnread;  // guarded by m_mutex
  std::set<std::string> m_madeUpWhileUnread;   // guarded by m_mutex: set as Origin::MadeUp while unread
  RepeatedFailure m_unwritable;
};

}  // namespace farview::device
