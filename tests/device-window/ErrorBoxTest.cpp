#include <gtest/gtest.h>

#include "device/present/ErrorBox.h"

namespace farview::device {
namespace {

// The message box does not wrap its text: lines are broken at spaces before it is shown.
TEST(ErrorBox, LongLinesBreakAtSpacesAndLineEndsStay) {
  const struct {
    const char* text;
    const char* wrapped;
  } cases[] = {
      {"short line", "short line"},
      {"one two three four", "one two\nthree four"},
      {"Farview cannot start.\n\nconfiguration: x", "Farview\ncannot\nstart.\n\nconfiguration:\nx"},
      {"averyveryverylongword and more", "averyveryverylongword\nand more"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapLines(c.text, 10), c.wrapped) << c.text;
}

}  // namespace
}  // namespace farview::device
