#pragma once
// Small byte-wise text helpers of the broker client. Threads: pure functions, any thread.

#include <string>

namespace Tessera {

// Without leading and trailing white space of the C locale's space class (blank, tab, line feed,
// vertical tab, form feed, carriage return).
std::string trimSpace(const std::string& text);
// Lower-cased (upper-cased) byte by byte, ASCII letters only.
std::string toLowerBytes(std::string text);
std::string toUpperBytes(std::string text);

}  // namespace Tessera
