/*
 * Death tests for the assertion macros: a failed TESSERA_ASSERT prints the function, file, line
 * and expression, and TESSERA_NON_NULL returns its argument or dies naming it.
 */
#include <gtest/gtest.h>

#include "engine/platform/Base.h"
#include "engine/session/client.h"

namespace {

int* passThrough(int* p) { return TESSERA_NON_NULL(p); }

TEST(BaseDeathTest, AssertionNamesFunctionFileLineAndExpression) {
  // The function is named TestBody because gtest places a test's body in a method of that name.
  EXPECT_DEATH(TESSERA_ASSERT(1 + 1 == 3), "Assertion failed: TestBody, file .*BaseTest.cpp, line [0-9]+: 1 \\+ 1 == 3");
  int value = 0;
  EXPECT_EQ(passThrough(&value), &value);
  EXPECT_DEATH(passThrough(nullptr), "passThrough.*: p");
}

}  // namespace

namespace {

TEST(BaseDeathTest, ClientFunctionsNameTheClientWhenGivenNull) {
  EXPECT_DEATH(client_connect(nullptr, "127.0.0.1", 1, "t"), "client_connect, file .*, line [0-9]+: client");
  EXPECT_DEATH(client_scroll(nullptr, 1, 1), "client_scroll.*: client");
  EXPECT_FALSE(client_exists(nullptr));
  EXPECT_FALSE(client_is_running(nullptr));
}

}  // namespace
