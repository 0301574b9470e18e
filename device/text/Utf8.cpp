/*
 * Checks UTF-8 byte strings with one decoder, characterLength, which measures the well-formed
 * character at a position or returns 0. isValidUtf8 walks the whole text with it, and
 * utf8PrefixLength uses it to cut text without splitting a character.
 */
#include "device/text/Utf8.h"

namespace farview::device {
namespace {

// The length of the well-formed character at text[at], or 0 when none starts there.
std::size_t characterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and values
  // above U+10FFFF (F4). Leads C0, C1 and F5 upward fail at once.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = characterLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = characterLength(text, at);
    // A byte that starts no character is stepped over on its own. For example, with 61 C3 A9 and
    // maxBytes 2, the loop stops at 1, before the two-byte character.
    const std::size_t step = length == 0 ? 1 : length;
    if (at + step > maxBytes) break;
    at += step;
  }
  return at;
}

}  // namespace farview::device
