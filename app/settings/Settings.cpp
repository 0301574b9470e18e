/*
 * Answers questions over a tree of sections and items held by shared nodes. Visibility comes from
 * each node's keyword, read against the device idiom, other settings' values and the user
 * defaults. Indexed lookups count visible nodes only. Name lookups walk every node and step into
 * Subsection items through a temporary nested Settings over the same nodes, so a value set there
 * changes this tree. Saving goes through saveSetting, which adjusts the valid-account flag, then
 * through the virtual saveValue and save, which a subclass can make write files.
 */
#include "app/settings/Settings.h"

#include "app/settings/SettingsNames.h"
#include "device/store/UserDefaults.h"

namespace farview::app {

Settings::Settings(SettingsContext context, SectionList sections)
    : m_context(std::move(context)), m_sections(std::move(sections)) {}

void Settings::log(const std::string& line) const {
  if (m_context.log) m_context.log(line);
}

bool Settings::isEmptySetting(const std::string& name) const {
  const std::optional<std::string> value = getSetting(name);
  // A missing item, an item without a value and an empty string all count as empty.
  return !value || value->empty();
}

bool Settings::keywordHolds(const std::string& keyword) const {
  using Idiom = device::DeviceProfile::Idiom;
  if (keyword == "iPad") return m_context.idiom == Idiom::Pad;
  // A device that reports no idiom counts as a phone.
  if (keyword == "iPhone") return !m_context.idiom || *m_context.idiom == Idiom::Phone;
  // A setting without a value is neither "False" nor "Account" nor "Group".
  if (keyword == "NotLoggedIn") return !isEmptySetting(kEmail) && getSetting(kLoggedIn) == "False";
  if (keyword == "HasGroupLogin") return !isEmptySetting(kGroupId);
  if (keyword == "NoGroupLogin") return isEmptySetting(kGroupId);
  if (keyword == "HasAccount") return !isEmptySetting(kEmail);
  if (keyword == "NoAccount") return isEmptySetting(kEmail);
  if (keyword == "HasValidAccount") {
    // Without user defaults, or with the flag unset or false, the account is not valid.
    return m_context.userDefaults != nullptr && m_context.userDefaults->boolForKey(kValidAccountKey) == true;
  }
  if (keyword == "AccountLogin") return getSetting(kLoginVia) == "Account";
  if (keyword == "GroupLogin") return getSetting(kLoginVia) == "Group";
  return false;
}

bool Settings::isVisible(const SettingsSection& section) const {
  return !section.visibility || keywordHolds(*section.visibility);
}

bool Settings::isVisible(const SettingsItem& item) const { return !item.visibility || keywordHolds(*item.visibility); }

std::string Settings::itemDisplayName(const SettingsItem& item) const { return item.displayName.value_or(item.name); }

std::string Settings::itemType(const SettingsItem& item) const { return item.type.value_or("Text"); }

std::map<std::string, std::string> Settings::itemInfo(const SettingsItem& item) const {
  return item.info.value_or(std::map<std::string, std::string>());
}

bool Settings::itemReadOnly(const SettingsItem& item) const { return item.readOnly == "True"; }

std::optional<std::string> Settings::itemValue(const SettingsItem& item) const {
  if (item.name == kVersion) return m_context.version;
  if (const std::string* text = std::get_if<std::string>(&item.value)) return *text;
  return std::nullopt;
}

const SectionList* Settings::itemSections(const SettingsItem& item) const {
  return std::get_if<SectionList>(&item.value);
}

void Settings::itemSet(SettingsItem& item, std::optional<std::string> value) {
  // Both tests are needed: an item typed Subsection with no sections yet, or one holding sections
  // under another type, is still refused.
  if (std::holds_alternative<SectionList>(item.value) || itemType(item) == "Subsection") {
    log("Settings: Subsection \"" + item.name + "\" takes no value; nothing changed");
    return;
  }
  if (value) {
    item.value = std::move(*value);
  } else {
    // An empty variant is stored, which itemValue then reads as no value.
    item.value = std::monostate();
  }
}

int Settings::numVisibleSections() const {
  int count = 0;
  for (const SectionRef& section : m_sections) count += isVisible(*section) ? 1 : 0;
  return count;
}

SectionRef Settings::getSectionByIndex(int n) const {
  for (const SectionRef& section : m_sections) {
    if (!isVisible(*section)) continue;
    // n counts down over visible sections only. With A shown, B hidden and C shown, n = 1 skips A
    // (n becomes 0), passes B and returns C. A negative n never reaches 0 and gives null.
    if (n-- == 0) return section;
  }
  return nullptr;
}

std::string Settings::getSectionDisplayNameByIndex(int n) const {
  SectionRef section = getSectionByIndex(n);
  return section ? section->displayName.value_or(section->name) : std::string();
}

std::optional<std::string> Settings::getSectionFooterByIndex(int n) const {
  SectionRef section = getSectionByIndex(n);
  return section ? section->footer : std::nullopt;
}

int Settings::numVisibleItems(const SettingsSection& section) const {
  int count = 0;
  for (const ItemRef& item : section.items) count += isVisible(*item) ? 1 : 0;
  return count;
}

ItemRef Settings::getItemBySection(const SettingsSection& section, int n) const {
  for (const ItemRef& item : section.items) {
    if (!isVisible(*item)) continue;
    if (n-- == 0) return item;
  }
  return nullptr;
}

ItemRef Settings::getItemByIndexPath(device::IndexPath path) const {
  SectionRef section = getSectionByIndex(path.section);
  return section ? getItemBySection(*section, path.row) : nullptr;
}

std::optional<device::IndexPath> Settings::getIndexPathForItem(const SettingsItem* item) const {
  int sectionIndex = 0;
  for (const SectionRef& section : m_sections) {
    if (!isVisible(*section)) continue;
    int row = 0;
    for (const ItemRef& candidate : section->items) {
      if (!isVisible(*candidate)) continue;
      // Nodes are compared by address, so an equal item elsewhere, or one inside a Subsection, is
      // not found.
      if (candidate.get() == item) return device::IndexPath{sectionIndex, row};
      ++row;
    }
    ++sectionIndex;
  }
  return std::nullopt;
}

std::unique_ptr<Settings> Settings::nested(const SectionList& sections) const {
  auto settings = std::make_unique<Settings>(m_context, sections);
  // The copied list points at the same nodes, and the version carries over to the nested view.
  settings->setVersion(m_version);
  return settings;
}

ItemRef Settings::getItemByName(const std::string& name) const {
  for (const SectionRef& section : m_sections) {
    for (const ItemRef& item : section->items) {
      if (item->name == name) return item;
      // Top-level order decides: an item is matched before the Subsection that follows it is
      // searched. A Subsection is searched only when its Type is Subsection and it holds sections.
      if (itemType(*item) != "Subsection") continue;
      if (const SectionList* sections = itemSections(*item)) {
        if (ItemRef found = nested(*sections)->getItemByName(name)) return found;
      }
    }
  }
  return nullptr;
}

std::optional<std::string> Settings::getSetting(const std::string& name) const {
  ItemRef item = getItemByName(name);
  return item ? itemValue(*item) : std::nullopt;
}

std::map<std::string, std::string> Settings::getSettingInfo(const std::string& name) const {
  ItemRef item = getItemByName(name);
  return item ? itemInfo(*item) : std::map<std::string, std::string>();
}

void Settings::setSetting(const std::string& name, const std::optional<std::string>& value) {
  for (const SectionRef& section : m_sections) {
    for (const ItemRef& item : section->items) {
      if (item->name == name) {
        itemSet(*item, value);
        return;
      }
      if (itemType(*item) != "Subsection") continue;
      if (const SectionList* sections = itemSections(*item)) nested(*sections)->setSetting(name, value);
    }
  }
}

bool Settings::saveSetting(const std::string& name, const std::optional<std::string>& value) {
  if (device::UserDefaults* defaults = m_context.userDefaults) {
    // Logging in through an account marks the account valid, and changing the email marks it not
    // valid. The defaults are synchronised on every call that has them, even when neither rule
    // applied.
    if (name == kLoggedInLastTime && value == "True" && getSetting(kLoginVia) == "Account") {
      defaults->setBool(kValidAccountKey, true);
    }
    if (name == kEmail) defaults->setBool(kValidAccountKey, false);
    defaults->synchronize();
  }
  return saveValue(name, value);
}

bool Settings::saveValue(const std::string& name, const std::optional<std::string>& value) {
  setSetting(name, value);
  return save();
}

void Settings::mergeSettings(const SectionList& saved) {
  for (const SectionRef& section : saved) mergeSection(section->items);
}

void Settings::mergeSection(const std::vector<ItemRef>& items) {
  for (const ItemRef& item : items) {
    // A saved Subsection's items are merged by name into the whole tree, not only into the
    // matching Subsection. An item without a string value leaves the tree's value as it is.
    if (const SectionList* sections = itemSections(*item)) {
      mergeSettings(*sections);
    } else if (std::optional<std::string> value = itemValue(*item)) {
      setSetting(item->name, value);
    }
  }
}

}  // namespace farview::app
