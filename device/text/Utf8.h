#pragma once
// UTF-8 checks on byte strings.
// Threads: pure functions, any thread.

#include <cstddef>
#include <string_view>

namespace farview::device {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The length of the longest prefix of `text` of at most `maxBytes` bytes that does not end inside a
// multi-byte character. Bytes that are not UTF-8 count as characters of their own.
std::size_t utf8PrefixLength(std::string_view text, std::size_t maxBytes);

}  // namespace farview::device
