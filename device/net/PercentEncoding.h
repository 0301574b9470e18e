#pragma once
// Percent-escaping of URL components.
// Threads: pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace farview::device {

// Every byte other than the ASCII letters, digits and -_.!~*'() becomes "%" and two upper-case
// hexadecimal digits, so that ;/?:@&=+$, are escaped as well.
std::string percentEncode(std::string_view text);

// Replaces every "%" and two hexadecimal digits by that byte. None when a "%" is not followed by two
// hexadecimal digits.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace farview::device
