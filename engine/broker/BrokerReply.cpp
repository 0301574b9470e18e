#include "engine/broker/BrokerReply.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <boost/locale/utf.hpp>

#include "engine/platform/NetworkJson.h"

namespace Tessera {
namespace {

constexpr std::size_t UID_LENGTH = 36;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  lines.push_back(text.substr(begin));
  return lines;
}

// Whether the text is UTF-8 throughout (no overlong forms, surrogates or code points past U+10FFFF).
bool isUtf8(const std::string& text) {
  using Utf8 = boost::locale::utf::utf_traits<char>;
  for (auto at = text.begin(); at != text.end();) {
    const boost::locale::utf::code_point c = Utf8::decode(at, text.end());
    if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete) return false;
  }
  return true;
}

// The decimal number at the start of the text as the C library reads it (leading white space and a
// sign allowed, 0 when no digit starts it); 0 as well when it does not fit a port.
int readPort(const std::string& line) {
  errno = 0;
  const long value = std::strtol(line.c_str(), nullptr, 10);
  if (errno != 0 || value < 1 || value > 65535) return 0;
  return static_cast<int>(value);
}

}  // namespace

Json::Value parseBrokerReply(const std::string& body) {
  Json::Value reply;
  parseNetworkJson(body.data(), body.size(), reply);
  return reply;
}

bool readReplyText(const Json::Value& reply, const char* name, std::string& text) {
  if (!reply.isObject()) return false;
  const Json::Value& member = reply[name];
  switch (member.type()) {
    case Json::nullValue:
      text.clear();
      return true;
    case Json::stringValue:
      text = member.asString();
      return true;
    case Json::booleanValue:
      text = member.asBool() ? "true" : "false";
      return true;
    default:
      return false;
  }
}

bool readRegistrationUid(const Json::Value& reply, std::string& uid) {
  // The UID is stored as text and written to the stores' property lists: bytes that are not UTF-8
  // make it no UID.
  return readReplyText(reply, "uid", uid) && uid.size() == UID_LENGTH && isUtf8(uid);
}

SessionReply readSessionReply(const Json::Value& reply) {
  SessionReply result;
  std::string action;
  if (!readReplyText(reply, "action", action)) return result;
  if (action == "retry") {
    result.kind = SessionReply::Retry;
    return result;
  }
  std::string status;
  if (!readReplyText(reply, "status", status) || status == "failed") return result;
  std::string message;
  if (!readReplyText(reply, "message", message)) return result;
  const std::vector<std::string> lines = splitLines(message);
  if (lines.size() < 3) return result;
  const int port = readPort(lines[1]);
  if (port == 0) return result;
  result.kind = SessionReply::Session;
  result.host = lines[0];
  result.port = port;
  result.token = lines[2];
  return result;
}

}  // namespace Tessera
