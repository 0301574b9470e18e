/*
 * Picks a locale identifier from the LC_ALL and LANG values, falling back to kDefault.
 */
#include "device/ui/Locale.h"

#include <cstdlib>

namespace farview::device {

namespace {
constexpr const char* kDefault = "en_US";
}

std::string localeIdentifierFrom(const char* lcAll, const char* lang) {
  // An empty LC_ALL counts as unset, so LANG is used instead.
  const char* chosen = lcAll != nullptr && lcAll[0] != '\0' ? lcAll : lang;
  if (chosen == nullptr) return kDefault;
  std::string name(chosen);
  // Cuts at the first '.' or '@', so "de_DE.UTF-8@euro" gives "de_DE".
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  if (name.empty() || name == "C" || name == "POSIX") return kDefault;
  return name;
}

std::string currentLocaleIdentifier() { return localeIdentifierFrom(std::getenv("LC_ALL"), std::getenv("LANG")); }

}  // namespace farview::device
