#pragma once
// The settings tree: sections that hold items, where a "Subsection" item holds further sections.
// Nodes are shared: a section list copied from another (a nested Settings over a Subsection, a lookup)
// holds the same section and item nodes, so a value set through one is seen through the other, and an
// item taken from the tree stays valid memory however long its holder keeps it.
// The tree is read from property lists with every node's kind checked: a section, item or value of the
// wrong kind is skipped with a log line, never trusted. Writing gives back the same form.
// Threads: the main thread; no lock.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/store/PropertyList.h"

namespace farview::app {

struct SettingsItem;
struct SettingsSection;
using ItemRef = std::shared_ptr<SettingsItem>;
using SectionRef = std::shared_ptr<SettingsSection>;
using SectionList = std::vector<SectionRef>;

// No value, a string (every kind but "Subsection"), or the sections of a "Subsection".
using SettingsValue = std::variant<std::monostate, std::string, SectionList>;

struct SettingsItem {
  std::string name;                        // "Name": unique across the whole tree
  std::optional<std::string> displayName;  // "DisplayName"
  std::optional<std::string> type;         // "Type"; "Text" when absent
  SettingsValue value;                     // "Value"
  std::optional<std::vector<std::string>> values;     // "Values": the choices
  std::optional<std::string> readOnly;                // "ReadOnly"
  std::optional<std::string> visibility;              // "Visibility"
  std::optional<std::map<std::string, std::string>> info;  // "Info": "Action", "URL", "title", "back"
};

struct SettingsSection {
  std::string name;                        // "Name"
  std::optional<std::string> displayName;  // "DisplayName"
  std::optional<std::string> footer;       // "Footer"
  std::optional<std::string> visibility;   // "Visibility"
  std::vector<ItemRef> items;              // "Items"
};

using SettingsLog = std::function<void(const std::string&)>;

// The sections of a property-list array; `log` hears of every node skipped. Nested deeper than
// kMaxSettingsDepth Subsections, the rest is skipped.
constexpr int kMaxSettingsDepth = 16;
SectionList sectionsFromPlist(plist_t array, const SettingsLog& log);
// An array node of the sections, every key the tree knows written back.
device::PlistPtr sectionsToPlist(const SectionList& sections);

// A copy that shares no node with `sections`.
SectionList deepCopy(const SectionList& sections);

// Calls `visit` with every item of the tree, depth first, the items of a Subsection after the
// Subsection item itself.
void forEachItem(const SectionList& sections, const std::function<void(SettingsItem&)>& visit);
// Removes every item whose "Type" is `kind`, wherever it stands.
void removeItemsOfType(SectionList& sections, const std::string& kind);

}  // namespace farview::app
