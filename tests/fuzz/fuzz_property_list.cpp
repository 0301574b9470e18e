// Any bytes as a store's or the bundle's property list: no crash and no endless parse; a list that is
// read is written in binary form, as the stores write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/store/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const farview::device::PlistPtr root = farview::device::parsePropertyList(bytes);
  if (!root) return 0;
  farview::device::binaryPropertyList(root.get());
  return 0;
}
