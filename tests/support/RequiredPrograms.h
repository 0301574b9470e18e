#pragma once
// The programs a test needs beside the project (the X server, xdotool, the keyring's daemon, strace...),
// all of which scripts/install-deps installs. Where one is missing the test skips; in CI (the
// environment's CI=true), where scripts/install-deps has run, a missing program fails the test instead,
// so that nothing goes untested there unseen.
// Threads: the test thread.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace farview::test {

// Whether `program` is an executable file in one of PATH's folders.
bool onPath(const std::string& program);
// The first of `programs` that is not on PATH, or empty when all are.
std::string firstMissingProgram(std::initializer_list<const char*> programs);
// Whether the tests run in CI: CI=true.
bool inContinuousIntegration();

}  // namespace farview::test

// Skips the test when `missing` (what the test needs and is not installed; empty: nothing) is not
// empty, and fails it in CI. Written at the start of a test or in its fixture's SetUp.
#define FARVIEW_SKIP_WITHOUT(missing)                                                                      \
  do {                                                                                                     \
    if (const std::string farviewMissing_ = (missing); !farviewMissing_.empty()) {                         \
      if (::farview::test::inContinuousIntegration()) {                                                    \
        FAIL() << farviewMissing_ << " is not installed, though scripts/install-deps installs it (CI=true)"; \
      }                                                                                                    \
      GTEST_SKIP() << farviewMissing_ << " is not installed (scripts/install-deps installs it)";           \
    }                                                                                                      \
  } while (false)
