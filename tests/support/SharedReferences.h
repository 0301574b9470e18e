#pragma once
// A binary property list that a store reads but could never write back whole, for the stores' tests.
// Threads: any.

#include <cstdint>
#include <string>
#include <vector>

namespace farview::test {

// A small binary list whose top container (a dictionary, else an array) refers 700 times to one array
// of 1,000 strings: some 25 KB on disk, and some 1.4 MB once written back, every reference written out.
inline std::string sharedReferences(bool dictionary) {
  constexpr std::uint32_t kShares = 700, kStrings = 1000;
  std::vector<std::string> objects;  // 0 the top, 1 the shared array, then the keys, then the strings
  const auto marker = [](int kind, std::uint32_t count) {
    if (count < 15) return std::string(1, static_cast<char>(kind << 4 | static_cast<int>(count)));
    // The count as a two-byte integer object after the marker.
    return std::string{static_cast<char>(kind << 4 | 0xF), '\x11', static_cast<char>(count >> 8),
                       static_cast<char>(count & 0xFF)};
  };
  const auto ref = [](std::uint32_t index) {
    return std::string{static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)};
  };
  const auto ascii = [&](const std::string& text) { return marker(5, static_cast<std::uint32_t>(text.size())) + text; };
  const std::uint32_t firstKey = 2, firstString = dictionary ? firstKey + kShares : firstKey;
  std::string top = marker(dictionary ? 0xD : 0xA, kShares);
  if (dictionary) {
    for (std::uint32_t i = 0; i < kShares; ++i) top += ref(firstKey + i);
  }
  for (std::uint32_t i = 0; i < kShares; ++i) top += ref(1);
  objects.push_back(top);
  std::string shared = marker(0xA, kStrings);
  for (std::uint32_t i = 0; i < kStrings; ++i) shared += ref(firstString + i);
  objects.push_back(shared);
  if (dictionary) {
    for (std::uint32_t i = 0; i < kShares; ++i) objects.push_back(ascii("key" + std::to_string(1000 + i)));
  }
  for (std::uint32_t i = 0; i < kStrings; ++i) objects.push_back(ascii("value" + std::to_string(10000 + i)));
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes += object;
  }
  const auto bigEndian = [&](std::uint64_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  };
  const std::uint64_t table = bytes.size();
  for (std::uint32_t offset : offsets) bigEndian(offset, 4);
  bytes += std::string(6, '\0');
  bytes += '\x04';  // offset size
  bytes += '\x02';  // reference size
  bigEndian(objects.size(), 8);
  bigEndian(0, 8);  // the top object
  bigEndian(table, 8);
  return bytes;
}

}  // namespace farview::test
