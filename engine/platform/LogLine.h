#pragma once
// A log line as Platform::log implementations take it: the printf-style format and its arguments as
// text, at most kMaxLogLine bytes (the rest is cut off). Platforms that record, forward or print the
// line format it here.
// Threads: any.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace Tessera {

constexpr std::size_t kMaxLogLine = 4095;

std::string formatLogLine(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

}  // namespace Tessera
