#pragma once
// The runner's lines on standard error, each starting "farview-session: ": failures (one line each,
// the reason a person can act on), plain notes ("note: "), and the session engine's own log lines,
// which reach it through the platform's log. Engine lines that only say how this system differs from
// the device (no real-time priority, a decoder behind the stream) become notes, said once; any other
// engine line is shown as it is, after "session: ".
// Threads: any; m_mutex keeps lines whole and guards the notes already said.

#include <mutex>
#include <set>
#include <string>

#include "binding/FailureReason.h"

namespace farview::runner {

using Tessera::printable;

class RunnerLog {
 public:
  static RunnerLog& shared();

  void failure(const std::string& text);
  void note(const std::string& text);
  // A note said at most once in the process, whatever `text` is then.
  void noteOnce(const std::string& key, const std::string& text);
  void engineLine(const std::string& line);

 private:
  void write(const std::string& line);

  std::mutex m_mutex;
  std::set<std::string> m_said;  // keys of noteOnce
};

}  // namespace farview::runner
