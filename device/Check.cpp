/*
 * Reports a failed FARVIEW_CHECK on stderr and flushes it so the message is out before abort ends
 * the program.
 */
#include "device/Check.h"

#include <cstdio>
#include <cstdlib>

namespace farview::device {

void checkFailed(const char* function, const char* file, int line, const char* expression) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d: %s\n", function, file, line, expression);
  std::fflush(stderr);
  std::abort();
}

}  // namespace farview::device
