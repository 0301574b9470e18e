/*
 * Builds the account page address by keeping the scheme and whatever follows "://", then appending
 * a login path with the escaped e-mail.
 */
#include "app/settings/AccountPage.h"

#include "binding/UrlEncode.h"

namespace farview::app {

std::string accountPageAddress(const std::string& serviceAddress, const std::string& email) {
  const std::size_t separator = serviceAddress.find("://");
  if (email.empty() || separator == std::string::npos) return serviceAddress;
  const std::string scheme = serviceAddress.substr(0, separator);
  std::string host = serviceAddress.substr(separator + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return scheme + "://" + host + "/login?email=" + urlEncode(email);
}

}  // namespace farview::app
