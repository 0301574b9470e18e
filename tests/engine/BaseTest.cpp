#include <gtest/gtest.h>

#include "engine/platform/Base.h"

namespace {

int* passThrough(int* p) { return TESSERA_NON_NULL(p); }

TEST(BaseDeathTest, AssertionNamesFunctionFileLineAndExpression) {
  EXPECT_DEATH(TESSERA_ASSERT(1 + 1 == 3), "Assertion failed: TestBody, file .*BaseTest.cpp, line [0-9]+: 1 \\+ 1 == 3");
  int value = 0;
  EXPECT_EQ(passThrough(&value), &value);
  EXPECT_DEATH(passThrough(nullptr), "passThrough.*: p");
}

}  // namespace
