#pragma once
// A URL opened into the application, taken apart. The rest is the text after the URL's own scheme
// ("://" or a lone ':' skipped); a "//" in it without a ':' before it gets one ("http//h" is
// "http://h"). A rest starting "account://" carries an e-mail and a password, one starting
// "groupaccount://" a group and its password, each "first:second" percent-escaped as UTF-8; every other
// rest names a page, "<scheme>://<rest>".
// A credential link whose text holds no ':' or whose pieces do not decode to UTF-8 is unreadable: it
// saves nothing and names no page.
// Threads: pure function, any thread.

#include <string>

struct OpenedUrl {
  enum class Kind { Account, Group, Page, Unreadable };

  Kind kind = Kind::Unreadable;
  std::string rest;
  std::string user;    // Account: the e-mail; Group: the group identifier
  std::string secret;  // the password (never log it)
  std::string page;    // Page: "<scheme>://<rest>"

  // Whether the rest is an address the running session can open at once.
  bool isWebAddress() const;

  // absolute: the URL's text as given; scheme: its scheme as parsed.
  static OpenedUrl parse(const std::string& absolute, const std::string& scheme);
};
