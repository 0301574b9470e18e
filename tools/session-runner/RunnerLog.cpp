#include "tools/session-runner/RunnerLog.h"

#include <cstdio>

namespace farview::runner {

RunnerLog& RunnerLog::shared() {
  static RunnerLog log;
  return log;
}

void RunnerLog::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fprintf(stderr, "farview-session: %s\n", line.c_str());
  std::fflush(stderr);
}

void RunnerLog::failure(const std::string& text) { write(text); }

void RunnerLog::note(const std::string& text) { write("note: " + text); }

void RunnerLog::noteOnce(const std::string& key, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_said.insert(key).second) return;
  }
  note(text);
}

void RunnerLog::engineLine(const std::string& line) {
  const std::string text = printable(line, 300);
  if (text.starts_with("Round-robin priority ")) {
    // The session client asks for a real-time priority for the thread that makes it; the device
    // grants it, this system does not, and nothing else changes.
    noteOnce("round-robin", "this system gives the session's main thread no real-time priority (\"" + text +
                                "\"); the session runs as usual");
    return;
  }
  if (text.starts_with("Broker returned in ")) {
    note(text);
    return;
  }
  if (text.starts_with("Video decoder behind the stream")) {
    noteOnce("decoder-behind", text + " (a slow or busy machine; later pictures catch up)");
    return;
  }
  write("session: " + text);
}

}  // namespace farview::runner
