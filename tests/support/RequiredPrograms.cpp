/*
 * Looks programs up folder by folder in PATH, as a shell does, and reads CI from the environment
 * for the skip-or-fail macro.
 */
#include "tests/support/RequiredPrograms.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace farview::test {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // Empty PATH entries are skipped rather than taken as the current folder; X_OK asks whether
    // the file is executable.
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string firstMissingProgram(std::initializer_list<const char*> programs) {
  for (const char* program : programs) {
    if (!onPath(program)) return program;
  }
  return {};
}

bool inContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace farview::test
