#pragma once
// An environment variable set (or removed) for as long as the object lives, then put back as it was.
// Threads: the test thread; no other thread may read the environment meanwhile.

#include <optional>
#include <string>

namespace farview::test {

class ScopedEnv {
 public:
  // Sets `name` to `value`, or removes it when `value` is none.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace farview::test
