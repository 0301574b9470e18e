#pragma once
// The programs as installed into a prefix, by `cmake --install` or from the Debian package: what goes
// where, and the installed `farview` playing a tour from a folder outside the source and build trees.
// Threads: the test thread.

#include <filesystem>

#include "tests/app-e2e/ProgramRun.h"

namespace farview::test {

class InstalledTreeFixture : public ProgramFixture {
 protected:
  // The programs, the bundle, the desktop entry and the icons are under `prefix`; nothing of the tests,
  // the tours or the build tree is.
  static void expectInstalledFiles(const std::filesystem::path& prefix);
  // The installed `farview`, started from a folder of `outside` with its configuration in the user's own
  // file only, plays a tour against the reference service with the prefix's bundle: the prefix's
  // Info.plist is given a version of its own, which the service hears at registration. The installed
  // `farview-session` finds the same bundle.
  void expectPlaysATourFromOutside(const std::filesystem::path& prefix, const std::filesystem::path& outside);
};

}  // namespace farview::test
