/*
 * String and file helpers for assertions: occurrence counts, whole-file reads, files set aside as
 * damaged, and line splitting.
 */
#include "tests/support/TextChecks.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace farview::test {

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // The search restarts one past each hit, so count("aaa", "aa") is 2; an empty part matches at
  // every position, giving text.size() + 1.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

std::optional<std::string> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // An unreadable file and a read error both give nullopt; an empty readable file gives an empty
  // string.
  if (in.bad()) return std::nullopt;
  return content.str();
}

std::vector<std::filesystem::path> setAside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> found;
  // Dots in the file name are escaped so they match only literal dots; the timestamp's year must
  // begin with 20.
  const std::regex name(std::regex_replace(file.filename().string(), std::regex("\\."), "\\.") +
                        "\\.damaged-20[0-9]{6}-[0-9]{6}(-[0-9]+)?");
  // The throwing overload: a missing parent folder raises std::filesystem::error, and results come
  // in directory order.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    if (std::regex_match(entry.path().filename().string(), name)) found.push_back(entry.path());
  }
  return found;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline, so a final newline adds no empty line: "a\nb\n" gives {"a", "b"}.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace farview::test
