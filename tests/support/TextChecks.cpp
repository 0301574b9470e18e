#include "tests/support/TextChecks.h"

#include <regex>

namespace farview::test {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

std::vector<std::filesystem::path> setAside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> found;
  const std::regex name(std::regex_replace(file.filename().string(), std::regex("\\."), "\\.") +
                        "\\.damaged-20[0-9]{6}-[0-9]{6}(-[0-9]+)?");
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
  }
  return found;
}

}  // namespace farview::test
