/*
 * Checks the Unicode-to-scancode table: each printable ASCII key character must map to a one-byte
 * make code from the Linux key-code header, its shifted form to left shift followed by that code,
 * and every other character to null. Both tests fix the table at 97 entries.
 */
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/session/Scancodes.h"

namespace {

// A null result becomes the word "null", which can never equal the one- or two-byte code strings
// expected, so misses print readably.
std::string codesOf(unsigned c) {
  const unsigned char* s = client_unicode_to_scancode(c);
  return s == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(s));
}

// Scan code set 1 make codes equal the Linux input event key codes for these keys, so the kernel
// header is an independent oracle for the whole table.
TEST(Scancodes, EveryEntryMatchesTheLinuxKeyCodes) {
  struct Key {
    const char* plain;
    const char* shifted;
    int code;
  };
  const Key keys[] = {
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", -1},
      {"1", "!", KEY_1}, {"2", "@", KEY_2}, {"3", "#", KEY_3}, {"4", "$", KEY_4}, {"5", "%", KEY_5},
      {"6", "^", KEY_6}, {"7", "&", KEY_7}, {"8", "*", KEY_8}, {"9", "(", KEY_9}, {"0", ")", KEY_0},
      {"`", "~", KEY_GRAVE}, {"-", "_", KEY_MINUS}, {"=", "+", KEY_EQUAL}, {"\\", "|", KEY_BACKSLASH},
      {"[", "{", KEY_LEFTBRACE}, {"]", "}", KEY_RIGHTBRACE}, {";", ":", KEY_SEMICOLON},
      {"'", "\"", KEY_APOSTROPHE}, {",", "<", KEY_COMMA}, {".", ">", KEY_DOT}, {"/", "?", KEY_SLASH},
      {" ", "", KEY_SPACE}, {"\t", "", KEY_TAB}, {"\n", "", KEY_ENTER}};
  const int letterKeys[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                              KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                              KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  size_t checked = 0;
  for (const Key& k : keys) {
    std::string plain = k.plain, shifted = k.shifted;
    for (size_t i = 0; i < plain.size(); ++i) {
      // Code -1 marks the letters row, whose keys come from letterKeys by position; space, tab and
      // newline have no shifted character.
      int code = k.code >= 0 ? k.code : letterKeys[i];
      SCOPED_TRACE(plain.substr(i, 1));
      EXPECT_EQ(codesOf(static_cast<unsigned char>(plain[i])), std::string(1, static_cast<char>(code)));
      ++checked;
      if (i < shifted.size()) {
        const std::string expected{static_cast<char>(KEY_LEFTSHIFT), static_cast<char>(code)};
        EXPECT_EQ(codesOf(static_cast<unsigned char>(shifted[i])), expected);
        ++checked;
      }
    }
  }
  // 97 = 26 letters twice, 21 digit and punctuation keys twice, and space, tab and newline once.
  EXPECT_EQ(checked, 97u);
  EXPECT_EQ(Tessera::scancodeEntryCount(), 97u);
}

TEST(Scancodes, CharactersWithoutAKeyGiveNull) {
  // Carriage return, escape, delete, a Latin-1 letter and values beyond one byte all lie outside
  // the table.
  for (unsigned c : {0x00u, 0x0Du, 0x1Bu, 0x7Fu, 0xE9u /* é */, 0x100u, 0x20ACu, 0xFFFFFFFFu}) {
    EXPECT_EQ(client_unicode_to_scancode(c), nullptr) << c;
  }
  unsigned withEntry = 0;
  // Scanning the whole range below 0x10000 catches entries the first test never looks up.
  for (unsigned c = 0; c < 0x10000; ++c) withEntry += client_unicode_to_scancode(c) != nullptr ? 1 : 0;
  EXPECT_EQ(withEntry, 97u);
}

}  // namespace
