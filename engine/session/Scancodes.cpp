/*
 * Builds at compile time a table indexed by character code, each entry the NUL-terminated make
 * codes for that character, and answers lookups by returning a pointer into it.
 */
#include "engine/session/Scancodes.h"

#include <array>

namespace {

constexpr unsigned char LEFT_SHIFT = 0x2A;
constexpr unsigned FIRST = 0x09;  // tab
constexpr unsigned LAST = 0x7E;   // tilde

struct Codes {
  // A make code is never 0 here, so a zero first byte marks a character without an entry.
  unsigned char bytes[3] = {0, 0, 0};  // one or two make codes, then NUL; empty when no entry
};

constexpr Codes plain(unsigned char code) { return Codes{{code, 0, 0}}; }
constexpr Codes shifted(unsigned char code) { return Codes{{LEFT_SHIFT, code, 0}}; }

constexpr std::array<Codes, LAST + 1> makeTable() {
  std::array<Codes, LAST + 1> t{};
  // Letter keys in alphabetical order.
  constexpr unsigned char letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (unsigned i = 0; i < 26; ++i) {
    t['a' + i] = plain(letters[i]);
    t['A' + i] = shifted(letters[i]);
  }
  // Digit row: 1..9 are 02..0A, 0 is 0B; the shifted symbols on the same keys.
  constexpr char digitShift[10] = {')', '!', '@', '#', '$', '%', '^', '&', '*', '('};
  for (unsigned d = 0; d < 10; ++d) {
    // For d = 3 the code is 0x04: '3' gets {0x04, 0, 0} and '#' gets {0x2A, 0x04, 0}.
    unsigned char code = d == 0 ? 0x0B : static_cast<unsigned char>(0x01 + d);
    t['0' + d] = plain(code);
    t[static_cast<unsigned char>(digitShift[d])] = shifted(code);
  }
  // The other keys: unshifted character, shifted character, make code.
  struct Key {
    char plain;
    char shifted;
    unsigned char code;
  };
  constexpr Key keys[] = {{'`', '~', 0x29}, {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'\\', '|', 0x2B},
                          {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27}, {'\'', '"', 0x28},
                          {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35}};
  for (const Key& k : keys) {
    t[static_cast<unsigned char>(k.plain)] = plain(k.code);
    t[static_cast<unsigned char>(k.shifted)] = shifted(k.code);
  }
  t[' '] = plain(0x39);
  t['\t'] = plain(0x0F);
  t['\n'] = plain(0x1C);
  return t;
}

constexpr std::array<Codes, LAST + 1> TABLE = makeTable();

constexpr size_t countEntries() {
  size_t n = 0;
  for (unsigned c = FIRST; c <= LAST; ++c) n += TABLE[c].bytes[0] != 0 ? 1 : 0;
  return n;
}
// 52 letters, 10 digits, their 10 shifted symbols, 22 from the other keys, plus space, tab and
// line feed make 97; a table line that overwrote another character would lower the count and stop
// the build.
static_assert(countEntries() == 97, "tab, line feed and the 95 printable characters");

}  // namespace

const unsigned char* client_unicode_to_scancode(unsigned character) {
  // The range test comes first so that no index past the table's 127 entries is read; DEL and
  // anything above return null.
  if (character > LAST || TABLE[character].bytes[0] == 0) {
    return nullptr;
  }
  return TABLE[character].bytes;
}

namespace Tessera {
size_t scancodeEntryCount() { return countEntries(); }
}  // namespace Tessera
