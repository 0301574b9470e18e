/*
 * Splits a URL opened into the application into the text after its scheme and sorts that text into
 * account credentials, group credentials, a page address or an unreadable link. parse drops the
 * scheme with its "://" or lone separator, puts a ':' before a first inner "//" that lacks one,
 * then gives the text after a credential prefix to splitCredentials, which percent-decodes each
 * piece and checks it is UTF-8.
 */
#include "app/session/OpenedUrl.h"

#include <optional>
#include <string_view>

#include "device/net/PercentEncoding.h"
#include "device/text/Utf8.h"

namespace {

constexpr std::string_view kAccountPrefix = "account://";
constexpr std::string_view kGroupPrefix = "groupaccount://";

// Empty when percent-decoding fails or the decoded bytes are not valid UTF-8.
std::optional<std::string> decodedPiece(std::string_view piece) {
  std::optional<std::string> decoded = farview::device::percentDecode(piece);
  if (!decoded || !farview::device::isValidUtf8(*decoded)) return std::nullopt;
  return decoded;
}

// "first:second[:more...]" into its first two pieces, decoded; none without a ':' or on a bad piece.
bool splitCredentials(std::string_view text, OpenedUrl& url) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view afterColon = text.substr(colon + 1);
  const std::optional<std::string> user = decodedPiece(text.substr(0, colon));
  // Pieces past the second are ignored: "a:b:c" gives user "a" and secret "b". On any failure the
  // url's fields stay as they were.
  const std::optional<std::string> secret = decodedPiece(afterColon.substr(0, afterColon.find(':')));
  if (!user || !secret) return false;
  url.user = *user;
  url.secret = *secret;
  return true;
}

}  // namespace

bool OpenedUrl::isWebAddress() const { return rest.starts_with("http://") || rest.starts_with("https://"); }

OpenedUrl OpenedUrl::parse(const std::string& absolute, const std::string& scheme) {
  OpenedUrl url;
  const std::size_t n = scheme.size();
  // An absolute shorter than the scheme plus one character keeps the default Unreadable kind and
  // an empty rest.
  if (absolute.size() < n + 1) return url;
  url.rest = absolute.compare(n, 3, "://") == 0 ? absolute.substr(n + 3) : absolute.substr(n + 1);

  const std::size_t slashes = url.rest.find("//");
  if (slashes != std::string::npos && slashes > 0 && url.rest[slashes - 1] != ':') {
    url.rest = url.rest.substr(0, slashes) + ":" + url.rest.substr(slashes);
  }

  const std::string_view rest = url.rest;
  if (rest.starts_with(kGroupPrefix)) {
    url.kind = splitCredentials(rest.substr(kGroupPrefix.size()), url) ? Kind::Group : Kind::Unreadable;
  } else if (rest.starts_with(kAccountPrefix)) {
    url.kind = splitCredentials(rest.substr(kAccountPrefix.size()), url) ? Kind::Account : Kind::Unreadable;
  } else {
    url.kind = Kind::Page;
    url.page = scheme + "://" + url.rest;
  }
  return url;
}
