/*
 * Formats a log line into a stack buffer of kMaxLogLine + 1 bytes, returning an empty string when
 * formatting fails.
 */
#include "engine/platform/LogLine.h"

#include <algorithm>
#include <cstdio>

namespace Tessera {

std::string formatLogLine(const char* format, va_list arguments) {
  char line[kMaxLogLine + 1];
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  if (length < 0) return std::string();
  // vsnprintf reports the untruncated length, so 5000 is cut to the 4095 bytes written.
  return std::string(line, std::min(static_cast<std::size_t>(length), kMaxLogLine));
}

}  // namespace Tessera
