/*
 * Converts between plist arrays of section dictionaries and trees of SettingsSection and
 * SettingsItem, and copies, walks and prunes those trees. Reading is lenient: a malformed section,
 * item or entry is logged and skipped instead of failing the load, and Subsection values recurse
 * under a depth cap. Writing emits the same keys and leaves out unset optionals.
 */
#include "app/settings/SettingsTree.h"

#include <cstdint>
#include <cstdlib>

namespace farview::app {

namespace {

// Null when the key is absent, which every reader below treats as not set.
plist_t dictEntry(plist_t dict, const char* key) { return plist_dict_get_item(dict, key); }

bool isKind(plist_t node, plist_type kind) { return node != nullptr && plist_get_node_type(node) == kind; }

// An optional string entry: absent is none; present but not a string is none and logged.
std::optional<std::string> optionalString(plist_t dict, const char* key, const std::string& where,
                                          const SettingsLog& log) {
  plist_t node = dictEntry(dict, key);
  if (node == nullptr) return std::nullopt;
  std::optional<std::string> text = device::plistString(node);
  if (!text) log("Settings: \"" + std::string(key) + "\" of " + where + " is not a string; skipped");
  return text;
}

// Declared ahead because Subsection items read their value as nested sections through it.
SectionList sectionsAtDepth(plist_t array, const SettingsLog& log, int depth);

// The "Name" of a dictionary node; none (logged as `what`) when the node is no dictionary or has none.
std::optional<std::string> dictionaryName(plist_t node, const std::string& what, const SettingsLog& log) {
  if (!isKind(node, PLIST_DICT)) {
    log("Settings: " + what + " is not a dictionary; skipped");
    return std::nullopt;
  }
  std::optional<std::string> name = device::plistString(dictEntry(node, "Name"));
  if (!name) log("Settings: " + what + " has no \"Name\"; skipped");
  return name;
}

// `depth` is the nesting level of the enclosing sections, 0 for the root list from
// sectionsFromPlist.
ItemRef itemFromPlist(plist_t node, const std::string& sectionName, const SettingsLog& log, int depth) {
  std::optional<std::string> name = dictionaryName(node, "an item of section \"" + sectionName + "\"", log);
  // An item without a string Name is dropped; every other entry is optional, and a bad one drops
  // only that entry.
  if (!name) return nullptr;
  auto item = std::make_shared<SettingsItem>();
  item->name = *name;
  const std::string where = "item \"" + *name + "\"";
  item->displayName = optionalString(node, "DisplayName", where, log);
  item->type = optionalString(node, "Type", where, log);
  item->readOnly = optionalString(node, "ReadOnly", where, log);
  item->visibility = optionalString(node, "Visibility", where, log);
  if (plist_t value = dictEntry(node, "Value")) {
    // Only a Type of exactly "Subsection" reads Value as sections; an absent Type reads it as a
    // string.
    if (item->type == std::optional<std::string>("Subsection")) {
      if (!isKind(value, PLIST_ARRAY)) {
        log("Settings: the value of Subsection " + where + " is not an array of sections; skipped");
      } else if (depth >= kMaxSettingsDepth) {
        log("Settings: Subsection " + where + " is nested too deeply; its sections are skipped");
      } else {
        item->value = sectionsAtDepth(value, log, depth + 1);
      }
    } else if (std::optional<std::string> text = device::plistString(value)) {
      item->value = std::move(*text);
    } else {
      log("Settings: the value of " + where + " is not a string; skipped");
    }
  }
  if (plist_t values = dictEntry(node, "Values")) {
    if (!isKind(values, PLIST_ARRAY)) {
      log("Settings: \"Values\" of " + where + " is not an array; skipped");
    } else {
      std::vector<std::string> choices;
      const std::uint32_t count = plist_array_get_size(values);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (std::optional<std::string> text = device::plistString(plist_array_get_item(values, i))) {
          choices.push_back(std::move(*text));
        } else {
          log("Settings: a choice of " + where + " is not a string; skipped");
        }
      }
      // Set even when every choice was skipped, so an empty list still differs from no Values at
      // all.
      item->values = std::move(choices);
    }
  }
  if (plist_t info = dictEntry(node, "Info")) {
    if (!isKind(info, PLIST_DICT)) {
      log("Settings: \"Info\" of " + where + " is not a dictionary; skipped");
    } else {
      std::map<std::string, std::string> entries;
      plist_dict_iter iter = nullptr;
      // libplist allocates the iterator and each key; each key is copied and then freed, and a
      // null key ends the walk.
      plist_dict_new_iter(info, &iter);
      for (;;) {
        char* key = nullptr;
        plist_t entry = nullptr;
        plist_dict_next_item(info, iter, &key, &entry);
        if (key == nullptr) break;
        const std::string keyText(key);
        std::free(key);
        if (std::optional<std::string> text = device::plistString(entry)) {
          entries[keyText] = std::move(*text);
        } else {
          log("Settings: \"Info\" \"" + keyText + "\" of " + where + " is not a string; skipped");
        }
      }
      std::free(iter);
      // As with Values, an Info that is present but wholly invalid becomes an empty map, not none.
      item->info = std::move(entries);
    }
  }
  return item;
}

SectionRef sectionFromPlist(plist_t node, const SettingsLog& log, int depth) {
  // A section without a string Name or an Items array is dropped together with all its items.
  std::optional<std::string> name = dictionaryName(node, "a section", log);
  if (!name) return nullptr;
  plist_t items = dictEntry(node, "Items");
  if (!isKind(items, PLIST_ARRAY)) {
    log("Settings: section \"" + *name + "\" has no \"Items\" array; skipped");
    return nullptr;
  }
  auto section = std::make_shared<SettingsSection>();
  section->name = *name;
  const std::string where = "section \"" + *name + "\"";
  section->displayName = optionalString(node, "DisplayName", where, log);
  section->footer = optionalString(node, "Footer", where, log);
  section->visibility = optionalString(node, "Visibility", where, log);
  const std::uint32_t count = plist_array_get_size(items);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (ItemRef item = itemFromPlist(plist_array_get_item(items, i), *name, log, depth)) {
      section->items.push_back(std::move(item));
    }
  }
  return section;
}

SectionList sectionsAtDepth(plist_t array, const SettingsLog& log, int depth) {
  SectionList sections;
  if (!isKind(array, PLIST_ARRAY)) {
    log("Settings: the sections are not an array; skipped");
    return sections;
  }
  const std::uint32_t count = plist_array_get_size(array);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (SectionRef section = sectionFromPlist(plist_array_get_item(array, i), log, depth)) {
      sections.push_back(std::move(section));
    }
  }
  return sections;
}

// An unset optional writes no key, so reading the output back leaves it unset.
void setString(plist_t dict, const char* key, const std::optional<std::string>& text) {
  if (text) plist_dict_set_item(dict, key, plist_new_string(text->c_str()));
}

plist_t itemToPlist(const SettingsItem& item) {
  // plist_dict_set_item and plist_array_append_item take ownership of the nodes they receive, so
  // only the returned dictionary needs an owner.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Name", plist_new_string(item.name.c_str()));
  setString(dict, "DisplayName", item.displayName);
  setString(dict, "Type", item.type);
  if (const std::string* text = std::get_if<std::string>(&item.value)) {
    plist_dict_set_item(dict, "Value", plist_new_string(text->c_str()));
  } else if (const SectionList* sections = std::get_if<SectionList>(&item.value)) {
    // release() passes ownership of the nested array from the PlistPtr to this dictionary.
    plist_dict_set_item(dict, "Value", sectionsToPlist(*sections).release());
  }
  if (item.values) {
    plist_t values = plist_new_array();
    for (const std::string& choice : *item.values) plist_array_append_item(values, plist_new_string(choice.c_str()));
    plist_dict_set_item(dict, "Values", values);
  }
  setString(dict, "ReadOnly", item.readOnly);
  setString(dict, "Visibility", item.visibility);
  if (item.info) {
    plist_t info = plist_new_dict();
    // Info keys are written in the map's sorted order, not the file's.
    for (const auto& [key, text] : *item.info) plist_dict_set_item(info, key.c_str(), plist_new_string(text.c_str()));
    plist_dict_set_item(dict, "Info", info);
  }
  return dict;
}

}  // namespace

SectionList sectionsFromPlist(plist_t array, const SettingsLog& log) { return sectionsAtDepth(array, log, 0); }

// The caller owns the array through the returned PlistPtr; each key written is one that
// sectionsFromPlist reads.
device::PlistPtr sectionsToPlist(const SectionList& sections) {
  plist_t array = plist_new_array();
  for (const SectionRef& section : sections) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Name", plist_new_string(section->name.c_str()));
    setString(dict, "DisplayName", section->displayName);
    setString(dict, "Footer", section->footer);
    setString(dict, "Visibility", section->visibility);
    plist_t items = plist_new_array();
    for (const ItemRef& item : section->items) plist_array_append_item(items, itemToPlist(*item));
    plist_dict_set_item(dict, "Items", items);
    plist_array_append_item(array, dict);
  }
  return device::PlistPtr(array);
}

SectionList deepCopy(const SectionList& sections) {
  SectionList copy;
  copy.reserve(sections.size());
  for (const SectionRef& section : sections) {
    // A copied section would still share its item pointers with the original, so each item is then
    // replaced by its own copy, recursing into nested sections.
    auto sectionCopy = std::make_shared<SettingsSection>(*section);
    for (ItemRef& item : sectionCopy->items) {
      item = std::make_shared<SettingsItem>(*item);
      if (SectionList* nested = std::get_if<SectionList>(&item->value)) *nested = deepCopy(*nested);
    }
    copy.push_back(std::move(sectionCopy));
  }
  return copy;
}

// Pre-order: each item is visited before the items of its nested sections; visit may change items,
// because the list holds pointers to non-const items.
void forEachItem(const SectionList& sections, const std::function<void(SettingsItem&)>& visit) {
  for (const SectionRef& section : sections) {
    for (const ItemRef& item : section->items) {
      visit(*item);
      if (const SectionList* nested = std::get_if<SectionList>(&item->value)) forEachItem(*nested, visit);
    }
  }
}

void removeItemsOfType(SectionList& sections, const std::string& kind) {
  for (const SectionRef& section : sections) {
    // Erases at each level before recursing, so a removed Subsection's nested items are never
    // visited; items without a Type never match.
    std::erase_if(section->items, [&](const ItemRef& item) { return item->type == kind; });
    for (const ItemRef& item : section->items) {
      if (SectionList* nested = std::get_if<SectionList>(&item->value)) removeItemsOfType(*nested, kind);
    }
  }
}

}  // namespace farview::app
