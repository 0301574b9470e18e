#pragma once
// Characters to PC scan codes (set 1, US layout): the make codes a US keyboard produces for the tab, the
// line feed and the 95 printable ASCII characters. A shifted character is the left-shift code 0x2A
// followed by the key's code. The table is constant data: no start-up work, usable from any thread.

#include <cstddef>

// The NUL-terminated make codes for a character, or null when it has none. Never allocates; the
// strings live for the whole program.
const unsigned char* client_unicode_to_scancode(unsigned character);

namespace Tessera {
// How many characters have scan codes.
size_t scancodeEntryCount();
}  // namespace Tessera
