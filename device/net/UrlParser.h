#pragma once
// Our own URL parser (RFC 3986 syntax), with the results the client expects of the phone's URL class:
// the absolute string is the text as given; user, password and path come back percent-decoded (empty
// when the decoded bytes are not UTF-8); the query comes back as written, without its "?"; the fragment
// is dropped; the port is -1 when absent; an empty path stays empty; an IPv6 host loses its brackets.
// A text that is not a URL (a byte outside the URL character set, a bad escape, a bad port, brackets
// outside the host, a second "#") gives `valid` false and empty parts.
// Threads: pure function, any thread.

#include <string>
#include <string_view>

namespace farview::device {

struct ParsedUrl {
  bool valid = false;
  std::string absoluteString;
  std::string scheme;
  std::string user;
  std::string password;
  std::string host;
  int port = -1;
  std::string path;
  std::string query;
};

ParsedUrl parseUrl(std::string_view text);

}  // namespace farview::device
