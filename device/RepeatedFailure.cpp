/*
 * Writes a line only when a failure starts, changes line or ends, and calls m_write under m_mutex
 * so the lines keep the order of the calls: failed A, A, B, then succeeded, writes A, B and the
 * success line.
 */
#include "device/RepeatedFailure.h"

namespace farview::device {

void RepeatedFailure::failed(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failing && m_line == line) return;
  m_failing = true;
  m_line = line;
  m_write(line);
}

void RepeatedFailure::succeeded(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_failing) return;
  m_failing = false;
  m_line.clear();
  m_write(line);
}

bool RepeatedFailure::failing() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failing;
}

}  // namespace farview::device
