#pragma once
// The application's one settings tree: the bundle's "Settings.plist" overlaid with the values saved in
// "Settings3.plist" in Documents (or, when that cannot be read, the earlier "Settings2.plist"), saved as
// a binary property list of what differs from the defaults. The values of "Password" items live in the
// keychain and never in a file; a saved file that still holds one in the clear is rewritten without it.
// Computes the "Version" item from the bundle and the "UID" item from the broker.
// A failed write keeps the tree as edited and answers false; writes that keep failing are said in one
// line when that starts and one when it ends. Saving a single value (a session event) writes the file
// as last saved plus that value and leaves other edits of the tree unsaved.
// The files are outside input: opened without blocking, regular files once links are followed, read
// within kMaxSavedFileBytes. A damaged saved file (no property list of a known form, not a regular
// file, too long) is logged as such, moved aside (never deleted) with one line that says where, and the
// earlier file is read instead, so that the next save writes a fresh one. A saved file (or, without
// one, the earlier file) that could not be read for a passing reason (no descriptor left, no
// permission, an I/O error) is logged once while that lasts and stays: the earlier file is read instead
// of the saved one, and every save reads it again first and writes nothing until that succeeds; then
// the values not edited since take the file's. A missing Documents folder (or data folder) is a missing
// file; one that cannot be entered is such a passing reason, and reading never makes or changes a
// folder. A write removes the earlier file only when the saved file or the earlier file itself was
// read. A password the keychain could not give at the load is left as the keychain holds it by the
// saves, unless it was edited since.
// Threads: the main thread only; no lock.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/Settings.h"
#include "device/RepeatedFailure.h"
#include "device/store/DataFolder.h"
#include "device/store/PropertyList.h"

class KeychainWrapper;
class TesseraBroker;

namespace farview::device {
class Bundle;
}

namespace farview::app {

// Where the settings files are: the bundle's defaults and version, the Documents folder, the keychain.
struct ApplicationSettingsFiles {
  device::Bundle* bundle = nullptr;
  device::DataFolder dataFolder{""};
  KeychainWrapper* keychain = nullptr;
};

class ApplicationSettings : public Settings {
 public:
  // A settings file (saved or default) larger than this is not read.
  static constexpr std::size_t kMaxSavedFileBytes = 1 << 20;

  // Loads the files at once. The context's "Version" value is computed from the bundle.
  ApplicationSettings(SettingsContext context, ApplicationSettingsFiles files);

  // Rebuilds the tree from the files; unsaved edits are dropped. Runs the login-kind migration once
  // for files of an earlier version.
  void load() { load(true); }
  // Writes what differs from the defaults, then loads it; false (edits kept) when it was not written.
  bool save() override;

  // "UID" is the broker's UID (none without a broker or before registration).
  std::optional<std::string> itemValue(const SettingsItem& item) const override;
  // The registration request carries no device identifier.
  bool useUDID() const { return false; }
  const std::shared_ptr<TesseraBroker>& broker() const { return m_broker; }
  void setBroker(std::shared_ptr<TesseraBroker> broker) { m_broker = std::move(broker); }
  int settingsVersion() const { return m_settingsVersion; }

  // The bundle resource "<name>.plist" parsed; null (logged) when missing or not a property list.
  device::PlistPtr applicationDefaultPlistFromFile(const std::string& name) const;
  // The Documents file parsed; null (logged) when missing, too large or not a property list.
  device::PlistPtr applicationPlistFromFile(const std::string& fileName) const;
  // The bytes of the Documents file; none when it cannot be read.
  std::optional<std::string> applicationDataFromFile(const std::string& fileName) const;
  // Serialises `plist` in binary form and writes it into Documents; false on failure (or when that form
  // is longer than kMaxSavedFileBytes, which a load would refuse), with `problem` (when given) saying why.
  bool writeApplicationPlist(plist_t plist, const std::string& fileName, std::string* problem = nullptr) const;
  // Writes the bytes into Documents (temporary file then rename, mode 0600 in a 0700 folder).
  bool writeApplicationData(std::string_view bytes, const std::string& fileName, std::string* problem = nullptr) const;

  // Removes from `sections`, last to first, what equals the defaults; emptied sections and
  // Subsections go. Values are compared through itemValue, so computed items always go.
  void subtractSettings(SectionList& sections, const SectionList& defaults) const;
  void subtractSection(std::vector<ItemRef>& items, const std::vector<ItemRef>& defaults) const;

  // "<short version> (<build>)" of the bundle's Info.plist.
  static std::string versionText(const device::Bundle& bundle);
  // The leading integer of a version text ("57.1" 57, "abc" 0), clamped to the range of int.
  static int leadingInteger(const std::string& text);

 protected:
  bool saveValue(const std::string& name, const std::optional<std::string>& value) override;

 private:
  struct Defaults {
    SectionList sections;
    int version = 0;
  };
  struct SavedFile {
    bool read = false;               // a saved file of a known form was read
    bool fromSavedFile = false;      // it was "Settings3.plist"
    SectionList sections;            // its sections, the old form less the old defaults
  };

  // A settings file that could not be read for a passing reason.
  struct UnreadFile {
    std::string file;
    std::string why;
  };
  // The password items the keychain could not give (a passing error, or data that are not text), by
  // name, with the value they had then: a write leaves those items alone while they keep that value.
  using UnreadPasswords = std::map<std::string, std::optional<std::string>>;

  void load(bool mayMigrate);
  // Where the Documents file is; the folder is neither made nor changed.
  std::filesystem::path documentPath(const std::string& fileName) const;
  // The Documents folder, made when missing, for a write; empty (logged, `problem` set) when it cannot be.
  std::filesystem::path writableDocuments(std::string* problem) const;
  // The Documents file's bytes; none with `problem` set when it cannot be read.
  std::optional<std::string> readDocument(const std::string& fileName, device::LocalFileProblem* problem) const;
  // The Documents file parsed; null with `problem` set when it is missing, cannot be read or is not a
  // property list.
  device::PlistPtr documentPlist(const std::string& fileName, device::LocalFileProblem* problem) const;
  // The line for a Documents file that was not read.
  static std::string failureLine(const device::LocalFileProblem& problem);
  // Moves a damaged Documents file aside, saying where in one line; leaves any other.
  void settleUnread(const std::string& fileName, const device::LocalFileProblem& problem) const;
  Defaults readDefaults() const;
  // Reads the saved file, or the earlier one; notes which could not be read this time for a passing
  // reason. Lines for a file that is missing, or for the earlier file, are said at a load only.
  SavedFile readSavedFile(bool atLoad);
  // Before a write: reads the saved file again when it could not be read, and when the tree was loaded
  // without it, gives every value not edited since the file's.
  void readUnreadSavedFile();
  // Puts the keychain's passwords into `settings`, except those `saved` holds in the clear; true when
  // it holds one. Notes in `unread` the passwords that could not be read.
  bool restorePasswords(Settings& settings, const SectionList& saved, UnreadPasswords& unread) const;
  // Stores the passwords in the keychain, but for those of `unreadPasswords` unchanged, and writes the
  // rest of `tree`, less the defaults; records the bundle version and, after a write, removes the
  // earlier file when the last read read a file. False (logged) when nothing was written.
  bool writeTree(const SectionList& tree, const UnreadPasswords& unreadPasswords);
  std::string passwordIdentifier(const std::string& name) const { return "Setting[" + name + "]"; }

  const ApplicationSettingsFiles m_files;
  std::shared_ptr<TesseraBroker> m_broker;
  int m_settingsVersion = 0;
  device::RepeatedFailure m_passwordsRefused;
  device::RepeatedFailure m_unwritten;
  device::RepeatedFailure m_savedFileUnreadable;
  // The settings file that could not be read at the last try, for a passing reason; none once read.
  std::optional<UnreadFile> m_savedFileUnread;
  // The last read of the files read one of them: the saved file, which supersedes the earlier one, or
  // the earlier file, whose values the tree holds. Only then may a write remove the earlier file.
  bool m_savedFileRead = false;
  // The passwords of the tree the keychain could not give at the load.
  UnreadPasswords m_unreadPasswords;
  // The tree as loaded while the saved file could not be read, to tell the edits since.
  std::optional<SectionList> m_treeOverUnreadFile;
};

}  // namespace farview::app
