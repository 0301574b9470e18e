#include "device/store/Keychain.h"

#include <cstdio>
#include <system_error>

#include "device/store/DataFolder.h"
#include "device/store/PropertyList.h"

namespace farview::device {
namespace {

// The item list (an array of dictionaries) from the file: an empty one when there is no file, null
// when the file cannot be read or is not an item list.
PlistPtr loadItems(const std::filesystem::path& file, int* status) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    *status = error ? Keychain::STATUS_IO : Keychain::STATUS_SUCCESS;
    return error ? nullptr : PlistPtr(plist_new_array());
  }
  std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) {
    *status = Keychain::STATUS_IO;
    return nullptr;
  }
  PlistPtr items = parsePropertyList(*bytes);
  if (!items || plist_get_node_type(items.get()) != PLIST_ARRAY) {
    std::fprintf(stderr, "keychain: %s is damaged\n", file.c_str());
    *status = Keychain::STATUS_DECODE;
    return nullptr;
  }
  *status = Keychain::STATUS_SUCCESS;
  return items;
}

int saveItems(const std::filesystem::path& file, plist_t items) {
  std::optional<std::string> bytes = binaryPropertyList(items);
  return bytes && writeFileAtomically(file, *bytes) ? Keychain::STATUS_SUCCESS : Keychain::STATUS_IO;
}

bool matches(plist_t item, const Keychain::Query& query) {
  return plist_get_node_type(item) == PLIST_DICT &&
         plistString(plist_dict_get_item(item, "service")) == query.service &&
         plistData(plist_dict_get_item(item, "generic")) == query.generic &&
         plistData(plist_dict_get_item(item, "account")) == query.account;
}

// The index of the matching item, or -1.
int findItem(plist_t items, const Keychain::Query& query) {
  const std::uint32_t count = plist_array_get_size(items);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (matches(plist_array_get_item(items, i), query)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

template <typename Operation>
int Keychain::withItems(Operation&& operation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  int status = STATUS_SUCCESS;
  PlistPtr items = loadItems(m_file, &status);
  return items ? operation(items.get()) : status;
}

int Keychain::add(const Query& query, const std::string& data, bool accessibleWhenUnlocked) {
  return withItems([&](plist_t items) {
    if (findItem(items, query) >= 0) return STATUS_DUPLICATE_ITEM;
    plist_t item = plist_new_dict();
    plist_dict_set_item(item, "class", plist_new_string("genp"));
    plist_dict_set_item(item, "service", plist_new_string(query.service.c_str()));
    plist_dict_set_item(item, "generic", plist_new_data(query.generic.data(), query.generic.size()));
    plist_dict_set_item(item, "account", plist_new_data(query.account.data(), query.account.size()));
    plist_dict_set_item(item, "data", plist_new_data(data.data(), data.size()));
    if (accessibleWhenUnlocked) plist_dict_set_item(item, "accessible", plist_new_string("whenUnlocked"));
    plist_array_append_item(items, item);
    return saveItems(m_file, items);
  });
}

int Keychain::copyMatching(const Query& query, std::string* data) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    std::optional<std::string> bytes = plistData(plist_dict_get_item(plist_array_get_item(items, index), "data"));
    if (!bytes) return STATUS_DECODE;
    *data = *bytes;
    return STATUS_SUCCESS;
  });
}

int Keychain::update(const Query& query, const std::string& data) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    plist_dict_set_item(plist_array_get_item(items, index), "data", plist_new_data(data.data(), data.size()));
    return saveItems(m_file, items);
  });
}

int Keychain::remove(const Query& query) {
  return withItems([&](plist_t items) {
    const int index = findItem(items, query);
    if (index < 0) return STATUS_ITEM_NOT_FOUND;
    plist_array_remove_item(items, static_cast<std::uint32_t>(index));
    return saveItems(m_file, items);
  });
}

}  // namespace farview::device
