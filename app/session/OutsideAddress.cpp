/*
 * Parses the address, lower-cases its scheme and allows the address only when that scheme is one
 * of the four listed.
 */
#include "app/session/OutsideAddress.h"

#include <array>
#include <cctype>

#include "device/net/UrlParser.h"

OutsideAddress OutsideAddress::check(const std::string& address) {
  static constexpr std::array<const char*, 4> kAllowed = {"http", "https", "mailto", "tel"};
  OutsideAddress result;
  const farview::device::ParsedUrl url = farview::device::parseUrl(address);
  // A text the parser cannot read keeps an empty scheme and stays refused.
  if (!url.valid) return result;
  // The cast through unsigned char keeps tolower defined for bytes above 127, so "HTTPS" becomes
  // "https".
  for (char c : url.scheme) result.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* allowed : kAllowed) {
    if (result.scheme == allowed) result.allowed = true;
  }
  return result;
}
