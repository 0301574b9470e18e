/*
 * Keeps the name that starts the program's lines on standard error, shared by all threads behind
 * one mutex, and writes each line with one call.
 */
#include "device/ProgramLine.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace farview::device {
namespace {

struct Name {
  std::mutex mutex;
  // Read once, when name() first runs, so until setProgramName the lines carry the short name the
  // program was invoked under.
  std::string text = program_invocation_short_name;  // guarded by mutex
};

Name& name() {
  static Name name;
  return name;
}

}  // namespace

void setProgramName(const std::string& text) {
  Name& current = name();
  std::lock_guard<std::mutex> lock(current.mutex);
  current.text = text;
}

std::string programName() {
  Name& current = name();
  std::lock_guard<std::mutex> lock(current.mutex);
  return current.text;
}

void writeProgramLine(const std::string& text) {
  const std::string line = programName() + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);  // one call: the line stays whole among threads
}

}  // namespace farview::device
