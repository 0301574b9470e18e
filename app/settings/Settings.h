#pragma once
// The model over one settings tree: visibility, lookups by visible index and by name, values set in
// place, saved values merged in. The application's one tree is an ApplicationSettings (which knows the
// files); a plain Settings is made over the sections of a Subsection item and shares that item's nodes,
// so a value set through it changes the tree it came from.
// Every comparison of names, kinds, keywords and values is exact and case-sensitive.
// Threads: the main thread only; no lock.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/settings/SettingsTree.h"
#include "device/ui/DeviceProfile.h"
#include "device/ui/TableView.h"

namespace farview::device {
class UserDefaults;
}

namespace farview::app {

// What the settings need from the device: the interface idiom (none when the device reports none),
// the user defaults ("ValidAccount"; null: never valid, never written), the value of the computed
// "Version" item and a log for one line (null: nothing is logged).
struct SettingsContext {
  std::optional<device::DeviceProfile::Idiom> idiom;
  device::UserDefaults* userDefaults = nullptr;
  std::optional<std::string> version;
  SettingsLog log;
};

class Settings {
 public:
  Settings(SettingsContext context, SectionList sections);
  virtual ~Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // A "Visibility" keyword that names no rule, or whose condition is false, hides the node.
  bool isVisible(const SettingsSection& section) const;
  bool isVisible(const SettingsItem& item) const;

  const std::string& itemName(const SettingsItem& item) const { return item.name; }
  // "DisplayName", else "Name".
  std::string itemDisplayName(const SettingsItem& item) const;
  // "Type", else "Text".
  std::string itemType(const SettingsItem& item) const;
  // "Info"; empty when absent.
  std::map<std::string, std::string> itemInfo(const SettingsItem& item) const;
  // "ReadOnly" is exactly "True".
  bool itemReadOnly(const SettingsItem& item) const;
  // The item's string value; the computed version for an item named "Version"; none when the item
  // has no string value (a Subsection's value is its sections, see itemSections).
  virtual std::optional<std::string> itemValue(const SettingsItem& item) const;
  // A Subsection's sections; null when the item holds none.
  const SectionList* itemSections(const SettingsItem& item) const;
  // Sets the value in place (none removes it); nothing is saved. A Subsection's sections are never
  // replaced this way (logged, nothing changes).
  void itemSet(SettingsItem& item, std::optional<std::string> value);

  int numVisibleSections() const;
  // The n-th visible top-level section from 0; null when there is none.
  SectionRef getSectionByIndex(int n) const;
  std::string getSectionDisplayNameByIndex(int n) const;
  std::optional<std::string> getSectionFooterByIndex(int n) const;
  int numVisibleItems(const SettingsSection& section) const;
  // The n-th visible item; null when there is none.
  ItemRef getItemBySection(const SettingsSection& section, int n) const;
  ItemRef getItemByIndexPath(device::IndexPath path) const;
  // The visible position of that very node among the top level; none when hidden or nested.
  std::optional<device::IndexPath> getIndexPathForItem(const SettingsItem* item) const;

  // The item of that name anywhere in the tree, hidden sections and Subsections included; null when none.
  ItemRef getItemByName(const std::string& name) const;
  std::optional<std::string> getSetting(const std::string& name) const;
  std::map<std::string, std::string> getSettingInfo(const std::string& name) const;
  // Sets the item of that name wherever it stands; an unknown name, or a string for a Subsection,
  // changes nothing. Nothing is saved.
  void setSetting(const std::string& name, const std::optional<std::string>& value);
  // Applies the "ValidAccount" rules, sets the value and saves it; false when it was not written.
  bool saveSetting(const std::string& name, const std::optional<std::string>& value);

  // Copies the values of saved sections into the tree by item name.
  void mergeSettings(const SectionList& saved);
  void mergeSection(const std::vector<ItemRef>& items);

  // Makes the tree permanent; a plain Settings has nowhere to write it and answers true.
  virtual bool save() { return true; }

  const SectionList& plistSettings() const { return m_sections; }
  void setPlistSettings(SectionList sections) { m_sections = std::move(sections); }
  int version() const { return m_version; }
  void setVersion(int version) { m_version = version; }

  const SettingsContext& context() const { return m_context; }

 protected:
  // The value set and made permanent (after the rules); a plain Settings sets it and calls save.
  virtual bool saveValue(const std::string& name, const std::optional<std::string>& value);
  void log(const std::string& line) const;

 private:
  bool keywordHolds(const std::string& keyword) const;
  bool isEmptySetting(const std::string& name) const;
  // A Settings over a Subsection's sections that shares their nodes and this object's version.
  std::unique_ptr<Settings> nested(const SectionList& sections) const;
  // Sets the item of that name in `sections` and below; true once it was found.
  bool setIn(const SectionList& sections, const std::string& name, const std::optional<std::string>& value);

  SettingsContext m_context;
  SectionList m_sections;
  int m_version = 0;
};

}  // namespace farview::app
