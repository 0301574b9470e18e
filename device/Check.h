#pragma once
// Preconditions of the device layer. A failure names the function, the source file, the line and the
// expression, then stops the program. Bad input from the network or from files is never checked this
// way: it is a failure the caller hears of.

namespace farview::device {

[[noreturn]] void checkFailed(const char* function, const char* file, int line, const char* expression);

}  // namespace farview::device

#define FARVIEW_CHECK(expression) \
  ((expression) ? static_cast<void>(0) : ::farview::device::checkFailed(__func__, __FILE__, __LINE__, #expression))
