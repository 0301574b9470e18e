#pragma once
// Which addresses the server may have the system open outside the application: a valid URL of the
// schemes http, https, mailto or tel (any case). The application's own scheme, file, javascript, data
// and every other are refused, so a page cannot make the device run a local file or a script, or open
// a link into this application unasked.
// Threads: pure function, any thread.

#include <string>

struct OutsideAddress {
  bool allowed = false;
  std::string scheme;  // lower case, "" when the text makes no URL; safe to log

  static OutsideAddress check(const std::string& address);
};
