#pragma once
// The device's URL parser and percent-escape behind the engine's Url (see device/net/UrlParser.h for
// what each part holds). Text that is not a URL gives empty parts and port -1.
// Threads: any; an object is used by one thread.

#include "device/net/UrlParser.h"
#include "engine/platform/Platform.h"

namespace Tessera {

class PlatformUrliOS : public PlatformUrl {
 public:
  explicit PlatformUrliOS(const std::string& text) : m_url(farview::device::parseUrl(text)) {}

  std::string getAbsoluteString() override { return m_url.absoluteString; }
  std::string getScheme() override { return m_url.scheme; }
  std::string getUser() override { return m_url.user; }
  std::string getPassword() override { return m_url.password; }
  std::string getHost() override { return m_url.host; }
  int getPort() override { return m_url.port; }
  std::string getPath() override { return m_url.path; }
  std::string getQuery() override { return m_url.query; }
  // Every byte but ASCII letters, digits and -_.!~*'() as "%" and two upper-case hex digits.
  std::string encode(const std::string& text) override;
  // The reverse escape; "" when an escape is malformed.
  std::string decode(const std::string& text) override;

 private:
  farview::device::ParsedUrl m_url;
};

}  // namespace Tessera
