#pragma once
// UTF-16 text, the storage of the user interface's text inputs: conversions from and to UTF-8 and
// character steps that keep surrogate pairs whole.
// Threads: pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace farview::device {

// Malformed UTF-8 bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
// The length in UTF-16 units of the character that ends at `index` (1 or 2; 0 at the start).
std::size_t utf16LengthBefore(std::u16string_view text, std::size_t index);
// The length in UTF-16 units of the character that starts at `index` (1 or 2; 0 at the end).
std::size_t utf16LengthAfter(std::u16string_view text, std::size_t index);
// The code point of the character that starts at `index` (a surrogate pair joined); none for a lone
// surrogate or at the end.
std::optional<char32_t> utf16CharacterAt(std::u16string_view text, std::size_t index);

}  // namespace farview::device
