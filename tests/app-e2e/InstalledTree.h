#pragma once
// The programs as installed into a prefix, by `cmake --install` or from the Debian package: what goes
// where, and the installed `farview` playing a tour from a folder outside the source and build trees.
// Threads: the test thread.

#include <filesystem>
#include <string>
#include <vector>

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
  // The programs run with the source and build trees out of their reach; the runner's default
  // resources are shown to be the prefix's.
  void expectPlaysATourFromOutside(const std::filesystem::path& prefix, const std::filesystem::path& outside);
  // `argv` run where neither the source tree nor the build tree (its programs' bundle marker among it)
  // can be reached: in a private mount namespace (the tests run as root) each is covered by an empty
  // folder. Only the test's own state folder, which lies in the build tree, is put back at its place
  // (through `keep`, an empty folder outside both trees), so that the run's files are where the test
  // looks. The run fails with status 97 when a tree is still in reach.
  std::vector<std::string> outOfTheTreesReach(const std::filesystem::path& keep, std::vector<std::string> argv);
};

}  // namespace farview::test
