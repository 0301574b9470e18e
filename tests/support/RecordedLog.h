#pragma once
// The log lines a test platform records instead of writing them out (the engine's test platform, the
// binding tests' recording platform). Each recorded line wakes the waiters (tests/support/Wait.h).
// Threads: lines are added from any thread and read by the test; m_mutex guards them.

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

namespace farview::test {

class RecordedLog {
 public:
  // Records the line that the format and its arguments make (Tessera::formatLogLine).
  void add(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;  // guarded by m_mutex
};

}  // namespace farview::test
