#pragma once
// The address of the service's account page, opened in the system browser by the settings' "manage"
// action. It carries the account's e-mail but never its password; neither the address nor the e-mail
// may be logged.
// Threads: any; a pure function.

#include <string>

namespace farview::app {

// "<scheme>://<host>/login?email=<e-mail, percent-escaped>" when `email` is non-empty, else
// `serviceAddress` itself. The scheme and host are `serviceAddress` split at its first "://" (trailing
// "/" of the host dropped); an address without "://" is returned as it is.
std::string accountPageAddress(const std::string& serviceAddress, const std::string& email);

}  // namespace farview::app
