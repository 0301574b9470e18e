// Any bytes as a store's or the bundle's property list: no crash and no endless parse; a list that is
// read is written in binary form, as the stores write, and that form reads back as the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "device/store/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const farview::device::PlistPtr root = farview::device::parsePropertyList(bytes);
  if (!root) return 0;
  const std::optional<std::string> binary = farview::device::binaryPropertyList(root.get());
  if (!binary) std::abort();  // what a store reads it can write again
  const farview::device::PlistPtr read = farview::device::parsePropertyList(*binary);
  if (!read || !farview::device::samePropertyList(root.get(), read.get())) std::abort();
  return 0;
}
