#include "tools/session-runner/RunnerLog.h"

#include <cstdio>

#include "device/text/Utf8.h"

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

std::string printable(std::string_view text, std::size_t maxBytes) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      if (!kept.empty() && kept.back() != ' ') kept += ' ';
      continue;
    }
    kept += c;
  }
  // The user information of a URL ("scheme://user:password@host") is dropped.
  for (std::size_t scheme = kept.find("://"); scheme != std::string::npos; scheme = kept.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = kept.find_first_of("/?# ", start);
    const std::size_t at = kept.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= start && (end == std::string::npos || at < end)) {
      kept.erase(start, at + 1 - start);
    }
  }
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  if (kept.size() <= maxBytes) return kept;
  const std::size_t cut = device::utf8PrefixLength(kept, maxBytes > 3 ? maxBytes - 3 : 0);
  return kept.substr(0, cut) + "...";
}

}  // namespace farview::runner
