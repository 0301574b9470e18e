#pragma once
// The user's locale identifier as the phone reports it (e.g. "en_US"): from LC_ALL, else LANG, with the
// codeset (".UTF-8") and the modifier ("@euro") dropped; "C", "POSIX", empty or unset give "en_US".
// Threads: any thread (reads the environment).

#include <string>

namespace farview::device {

// From the process's environment.
std::string currentLocaleIdentifier();
// From given values of LC_ALL and LANG (null: unset).
std::string localeIdentifierFrom(const char* lcAll, const char* lang);

}  // namespace farview::device
