/*
 * Saves the variable's earlier value, if there is one, before changing it. The destructor restores
 * that value, or unsets the variable when it was unset before.
 */
#include "tests/support/ScopedEnv.h"

#include <cstdlib>

namespace farview::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
  if (const char* old = std::getenv(m_name.c_str())) m_old = old;
  if (value) {
    ::setenv(m_name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (m_old) {
    ::setenv(m_name.c_str(), m_old->c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

}  // namespace farview::test
