#pragma once
// The general pasteboard: the text the user copied last, shared by the whole process.
// Threads: any; m_mutex guards the text. Its content is never logged.

#include <mutex>
#include <string>

namespace farview::device {

class Pasteboard {
 public:
  static Pasteboard& general();

  std::string string() const;
  void setString(const std::string& text);

 private:
  mutable std::mutex m_mutex;
  std::string m_text;  // guarded by m_mutex
};

}  // namespace farview::device
