// The signature of broker requests: HMAC-SHA1 with the product secret over a four-line canonical
// string (method, host, path, sorted query), in Base64.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <map>

#include "engine/broker/Base64Encoder.h"
#include "engine/broker/Broker.h"
#include "engine/broker/SigningClock.h"
#include "engine/broker/Text.h"
#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {
namespace {

// Pieces of text between separators; empty pieces are kept.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (std::size_t end = text.find(separator); end != std::string::npos; end = text.find(separator, begin)) {
    pieces.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  pieces.push_back(text.substr(begin));
  return pieces;
}

}  // namespace

void Broker::signUrl(Platform& platform, const Url& brokerUrl, const std::string& productKey,
                     const std::string& productSecret, const std::string& method, const Url& url, Url& outUrl,
                     std::string& outQueryString) {
  // Ordered by key in plain byte order; a later entry of the same key replaces an earlier one.
  std::map<std::string, std::string> parameters;
  parameters["timestamp"] = std::to_string(signingTimestamp());
  parameters["key"] = productKey;
  parameters["sdk"] = "1.1.0";
  parameters["prod"] = platform.getProd();
  parameters["version"] = platform.getVersion();
  const std::string uid = platform.getUid(brokerUrl);
  if (!uid.empty()) parameters["uid"] = uid;

  // The request's own parameters, as they stand in the address (still escaped).
  if (!url.getQuery().empty()) {
    for (const std::string& piece : split(url.getQuery(), '&')) {
      const std::vector<std::string> fields = split(piece, '=');
      parameters[fields[0]] = fields.size() > 1 ? fields[1] : std::string();
    }
  }
  if (!url.getUser().empty()) {
    parameters["email"] = Url::encode(platform, url.getUser());
    parameters["password"] = Url::encode(platform, url.getPassword());
  }

  std::string query;
  for (const auto& [key, value] : parameters) {
    if (!query.empty()) query += "&";
    query += key + "=" + value;
  }
  const std::string canonical = toUpperBytes(method) + "\n" + url.getHost() + "\n" + url.getPath() + "\n" + query;
  outQueryString = query + "&signature=" + Url::encode(platform, computeSignature(canonical, productSecret));

  // An IPv6 host stands in brackets, so that its colons are not taken for the port's.
  const std::string& host = url.getHost();
  std::string text = url.getScheme() + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  if (url.getPort() != -1) text += ":" + std::to_string(url.getPort());
  outUrl = text + url.getPath();
}

std::string Broker::computeSignature(const std::string& text, const std::string& secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  TESSERA_NON_NULL(HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length));
  return Base64Encoder().encode(digest, length);
}

}  // namespace Tessera
