#include "device/store/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace farview::device {

PlistPtr parsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  return PlistPtr(root);
}

PlistPtr readPropertyListFile(const std::filesystem::path& file, const LocalFileOptions& options, plist_type kind,
                              const std::string& kindName, LocalFileProblem* problem) {
  std::optional<std::string> bytes = readLocalFile(file.string(), options, problem);
  if (!bytes) return nullptr;
  PlistPtr root = parsePropertyList(*bytes);
  if (!root || plist_get_node_type(root.get()) != kind) {
    if (problem != nullptr) {
      const std::string reason = root ? "is not " + kindName : "is not a property list";
      *problem = LocalFileProblem{false, file.string() + " " + reason, reason};
    }
    return nullptr;
  }
  return root;
}

std::optional<std::string> binaryPropertyList(plist_t node) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  if (bytes == nullptr) return std::nullopt;
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  return out;
}

std::optional<std::string> plistString(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  std::free(value);
  return out;
}

std::optional<std::string> plistData(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  char* value = nullptr;
  std::uint64_t length = 0;
  plist_get_data_val(node, &value, &length);
  std::string out(value != nullptr ? value : "", value != nullptr ? length : 0);
  std::free(value);
  return out;
}

}  // namespace farview::device
