/*
 * One process-wide pasteboard, created on first use; both accessors hold the mutex, so each reads
 * or writes the whole text.
 */
#include "device/ui/Pasteboard.h"

namespace farview::device {

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

std::string Pasteboard::string() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_text;
}

void Pasteboard::setString(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text = text;
}

}  // namespace farview::device
