#include "engine/view/ClipboardCommand.h"

#include <cstring>

namespace Tessera {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool isEscapeAt(const std::string& text, size_t i) {
  return i + 2 < text.size() && text[i] == '%' && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
}

unsigned escapedByte(const std::string& text, size_t i) {
  return static_cast<unsigned>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
}

// Bytes a UTF-8 sequence with this lead byte has in all; 1 for anything else.
size_t sequenceLength(unsigned lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string clipboardCommandArgument(const std::string& encoded) {
  const size_t limit = COMMAND_TEXT_LIMIT - std::strlen(CLIPBOARD_COMMAND_PREFIX);
  if (encoded.size() <= limit) return encoded;
  // Walk whole characters: a plain byte, or the escapes of one UTF-8 character.
  size_t kept = 0;
  size_t i = 0;
  while (i < encoded.size()) {
    size_t next = i + 1;
    if (isEscapeAt(encoded, i)) {
      size_t bytes = sequenceLength(escapedByte(encoded, i));
      next = i + 3;
      for (size_t b = 1; b < bytes && isEscapeAt(encoded, next) && (escapedByte(encoded, next) & 0xC0) == 0x80; ++b) {
        next += 3;
      }
    }
    if (next > limit) break;
    kept = i = next;
  }
  return encoded.substr(0, kept);
}

}  // namespace Tessera
