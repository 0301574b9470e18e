#include "engine/broker/Url.h"

#include <memory>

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
