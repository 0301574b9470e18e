#pragma once
// Small checks of what the code wrote: how often a text holds a part (a log's lines), a file's bytes,
// and the copies of a damaged file that the data folder moved aside.
// Threads: any.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace farview::test {

// How many times `part` occurs in `text` (overlapping occurrences counted).
std::size_t count(const std::string& text, const std::string& part);
// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string& text);
// The bytes of a file a test made or the code wrote; none when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& file);
// What stands beside `file` under the name the data folder gives a damaged file it moves aside:
// "<name>.damaged-YYYYMMDD-HHMMSS", with "-<n>" when that name was taken.
std::vector<std::filesystem::path> setAside(const std::filesystem::path& file);

}  // namespace farview::test
