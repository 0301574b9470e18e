/*
 * Merges values for a field name, compared case-insensitively, into its first entry; e.g. "Accept:
 * a" then "accept: b" gives one field "Accept: a, b".
 */
#include "device/net/UrlRequest.h"

#include <strings.h>

namespace farview::device {

void UrlRequest::addHeader(const std::string& name, const std::string& value) {
  for (auto& [field, current] : headers) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) {
      current += ", " + value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

}  // namespace farview::device
