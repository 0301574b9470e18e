#include "engine/broker/Url.h"

#include <memory>

#include "engine/broker/Text.h"
#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {

Url::Url(Platform& platform) : m_platform(platform) {}

Url::Url(Platform& platform, const std::string& text) : m_platform(platform) { parse(text); }

Url::Url(const Url& other) : m_platform(other.m_platform) { parse(other.m_text); }

Url& Url::operator=(const std::string& text) {
  parse(text);
  return *this;
}

Url& Url::operator=(const Url& other) {
  TESSERA_ASSERT(&m_platform == &other.m_platform);
  if (this != &other) parse(other.m_text);
  return *this;
}

std::string Url::encode(Platform& platform, const std::string& text) {
  std::unique_ptr<PlatformUrl> parser(TESSERA_NON_NULL(platform.createUrl("")));
  return parser->encode(text);
}

bool Url::addUserAndPassword(const std::string& user, const std::string& password) {
  const std::string trimmed = trimSpace(user);
  if (trimmed.empty()) return true;

  const std::size_t separator = m_text.find("://");
  if (separator == std::string::npos) return false;
  const std::string scheme = m_text.substr(0, separator);
  const std::string rest = m_text.substr(separator + 3);
  // User information stands in the authority, which ends at the path, the query or the fragment; an
  // '@' there means the address has some already. An '@' further on (in the path or query) is not one.
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) return false;

  parse(scheme + "://" + encode(m_platform, trimmed) + ":" + encode(m_platform, password) + "@" + rest);
  return true;
}

void Url::parse(const std::string& text) {
  std::unique_ptr<PlatformUrl> parser(TESSERA_NON_NULL(m_platform.createUrl(text)));
  m_text = parser->getAbsoluteString();
  m_scheme = parser->getScheme();
  m_user = parser->getUser();
  m_password = parser->getPassword();
  m_host = parser->getHost();
  m_port = parser->getPort();
  m_path = parser->getPath();
  m_query = parser->getQuery();
}

}  // namespace Tessera
