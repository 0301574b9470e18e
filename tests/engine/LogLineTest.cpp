/*
 * Checks formatLogLine, which formats a printf format and a va_list into a string cut to
 * kMaxLogLine characters; line builds the va_list.
 */
#include "engine/platform/LogLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The format attribute lets the compiler check each call's arguments against its format.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = Tessera::formatLogLine(format, arguments);
  va_end(arguments);
  return text;
}

TEST(LogLine, FormatsAndCutsAtTheLimit) {
  EXPECT_EQ(line("socket error is %d", 110), "socket error is 110");
  EXPECT_EQ(line("%s", ""), "");
  const std::string longest(Tessera::kMaxLogLine, 'x');
  EXPECT_EQ(line("%s", longest.c_str()), longest);
  // The "!" falls past the limit and is cut off.
  EXPECT_EQ(line("%s!", longest.c_str()), longest);
}

}  // namespace
