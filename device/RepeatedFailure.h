#pragma once
// A failure that may come back at every attempt (a store that cannot be written, a keychain that does
// not take a value): one line when it starts and one when it ends, none for the attempts between, so
// that a person sees the cause once instead of a flood. A failure with another cause while one lasts
// (another line) is said too.
// Threads: any; m_mutex guards the state and keeps the lines in the order of the attempts.

#include <functional>
#include <mutex>
#include <string>

#include "device/ProgramLine.h"

namespace farview::device {

class RepeatedFailure {
 public:
  using Writer = std::function<void(const std::string&)>;

  // The lines go to `write`; by default the program's own lines on standard error.
  explicit RepeatedFailure(Writer write = writeProgramLine) : m_write(std::move(write)) {}
  RepeatedFailure(const RepeatedFailure&) = delete;
  RepeatedFailure& operator=(const RepeatedFailure&) = delete;

  // An attempt failed; `line` names the cause. Written when no failure lasts or it had another line.
  void failed(const std::string& line);
  // An attempt succeeded; `line` (how things stand again) is written when a failure lasted, which ends.
  void succeeded(const std::string& line);
  bool failing() const;

 private:
  const Writer m_write;
  mutable std::mutex m_mutex;
  bool m_failing = false;  // guarded by m_mutex
  std::string m_line;      // guarded by m_mutex: the line of the lasting failure
};

}  // namespace farview::device
