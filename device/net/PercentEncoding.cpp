/*
 * Escapes bytes for URL components and undoes the escaping. Encoding keeps only the unreserved set
 * and writes any other byte as % and two hex digits. Decoding takes every other byte as it is and
 * fails only on a malformed %.
 */
#include "device/net/PercentEncoding.h"

#include <cstring>

namespace farview::device {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// c != 0 is there because strchr would otherwise match the string's terminating NUL.
bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("-_.!~*'()", c) != nullptr);
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptAsIs(byte)) {
      out += c;
    } else {
      out += '%';
      // Example: a space becomes %20, and the UTF-8 bytes of é become %C3%A9.
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the %: "%41" gives "A", a trailing "%4" fails, and "+" stays "+".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace farview::device
