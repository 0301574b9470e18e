/*
 * Each line is formatted outside the lock and appended under m_mutex. wakeWaiters runs after the
 * lock is released, and lines() returns a copy.
 */
#include "tests/support/RecordedLog.h"

#include "engine/platform/LogLine.h"
#include "tests/support/Wait.h"

namespace farview::test {

void RecordedLog::add(const char* format, va_list arguments) {
  std::string line = Tessera::formatLogLine(format, arguments);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(line));
  }
  wakeWaiters();
}

std::vector<std::string> RecordedLog::lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

}  // namespace farview::test
