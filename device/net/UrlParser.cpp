/*
 * Checks a text against URL syntax and splits it into parts in one pass. `parse` rejects any byte
 * outside the URL character set and any malformed escape, drops the fragment, then peels off the
 * scheme, the authority (handed to `parseAuthority`), the path and the query. Decoded parts go
 * through `decodedText`, so a part whose bytes are not UTF-8 comes back empty without failing the
 * URL. `parseUrl` keeps the filled parts only when every step succeeded.
 */
#include "device/net/UrlParser.h"

#include <cstring>

#include "device/net/PercentEncoding.h"
#include "device/text/Utf8.h"

namespace farview::device {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Unreserved, reserved and '%': every byte that may stand in a URL.
bool isUrlCharacter(char c) {
  // The c != 0 test is needed because strchr also finds the string's terminating NUL, which would
  // let a NUL byte through.
  return isAlpha(c) || isDigit(c) || (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr);
}

bool hasWellFormedEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // A '%' needs two hex digits after it; e.g. "a%4" fails because i + 2 equals the size.
    if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// The decoded form when it is UTF-8, else "" (escapes are already known to be well formed).
std::string decodedText(std::string_view text) {
  std::optional<std::string> decoded = percentDecode(text);
  // Empty both when decoding fails and when the decoded bytes are not UTF-8, so neither case can
  // be told apart from an empty part.
  return decoded && isValidUtf8(*decoded) ? *decoded : std::string();
}

bool parseAuthority(std::string_view authority, ParsedUrl& url) {
  // User information ends at the last '@', so the host is always what follows every '@'.
  const std::size_t at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    // Brackets may stand only around an IPv6 host, so user information holding them makes the
    // whole URL invalid.
    if (userInfo.find_first_of("[]") != std::string_view::npos) return false;
    // Only the first ':' splits user from password, so later colons stay in the password; without
    // any '@' both stay empty.
    const std::size_t colon = userInfo.find(':');
    url.user = decodedText(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = decodedText(userInfo.substr(colon + 1));
    hostPort = authority.substr(at + 1);
  }

  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return false;
    // The text between the brackets; close is at least 1, since the text starts with '['.
    const std::string_view literal = hostPort.substr(1, close - 1);
    for (const char c : literal) {
      // Only hex digits, ':' and '.' may appear, which admits an IPv6 address with an IPv4 tail;
      // the address's structure is not checked further.
      if (!isHex(c) && c != ':' && c != '.') return false;
    }
    url.host = std::string(literal);
    const std::string_view after = hostPort.substr(close + 1);
    // After ']' only nothing, or ':' and a port, may follow; "[::1]x" is rejected.
    if (!after.empty()) {
      if (after.front() != ':') return false;
      portText = after.substr(1);
    }
  } else {
    // Without a ':' the whole text is the host; a trailing ':' with nothing after it leaves the
    // port at -1.
    const std::size_t colon = hostPort.find(':');
    url.host = std::string(hostPort.substr(0, colon));
    if (url.host.find_first_of("[]") != std::string::npos) return false;
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
  }

  if (!portText.empty()) {
    // At most five digits keeps the running value far from int overflow; e.g. "65536" passes this
    // test and fails the range check below.
    if (portText.size() > 5) return false;
    int port = 0;
    for (const char c : portText) {
      if (!isDigit(c)) return false;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return false;
    url.port = port;
  }
  return true;
}

bool parse(std::string_view text, ParsedUrl& url) {
  for (const char c : text) {
    if (!isUrlCharacter(c)) return false;
  }
  if (!hasWellFormedEscapes(text)) return false;

  std::string_view rest = text;
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (rest.find('#', hash + 1) != std::string_view::npos) return false;
    rest = rest.substr(0, hash);
  }

  // A scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'.
  if (!rest.empty() && isAlpha(rest.front())) {
    std::size_t i = 1;
    while (i < rest.size() && (isAlpha(rest[i]) || isDigit(rest[i]) || std::strchr("+-.", rest[i]) != nullptr)) ++i;
    // Scheme characters not ended by ':' (as in "a.b/c") consume nothing, and the whole text is
    // parsed as a path.
    if (i < rest.size() && rest[i] == ':') {
      url.scheme = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
      // An opaque URL (mailto:a@b) has no hierarchical parts.
      if (rest.empty() || rest.front() != '/') return true;
    }
  }

  // An authority follows only "//" and ends at the first '/' or '?', so the path keeps its leading
  // '/'.
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    const std::size_t end = rest.find_first_of("/?");
    if (!parseAuthority(rest.substr(0, end), url)) return false;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }

  const std::size_t question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  // Brackets outside the host make the URL invalid, in the path and in the query alike.
  if (path.find_first_of("[]") != std::string_view::npos) return false;
  url.path = decodedText(path);
  if (question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (query.find_first_of("[]") != std::string_view::npos) return false;
    // The query is kept as written, escapes and all, unlike the path.
    url.query = std::string(query);
  }
  return true;
}

}  // namespace

ParsedUrl parseUrl(std::string_view text) {
  ParsedUrl url;
  // A fresh value drops whatever parts were filled before a step failed, so an invalid URL has
  // empty parts and port -1.
  if (!parse(text, url)) return ParsedUrl{};
  url.valid = true;
  url.absoluteString = std::string(text);
  return url;
}

}  // namespace farview::device
