#pragma once
// What the broker's JSON replies say, read without trusting them: a body that does not parse, or a
// member of an unexpected kind, makes a reply unusable and never stops the program.
// Threads: pure functions, any thread.

#include <string>

#include <json/value.h>

namespace Tessera {

// The body as JSON: the null value for an empty body, one that does not parse (also one nested too
// deeply), or the JSON null itself.
Json::Value parseBrokerReply(const std::string& body);

// Member `name` of an object reply as text: absent or null give "", a string its text, a boolean
// "true" or "false". False for any other kind (number, array, object) and for a reply that is not
// an object: the reply is unusable.
bool readReplyText(const Json::Value& reply, const char* name, std::string& text);

// The registration reply's UID: true when the reply is usable and its "uid" has exactly 36 bytes, all
// of them UTF-8.
bool readRegistrationUid(const Json::Value& reply, std::string& uid);

// The session reply, checked in this order: unusable (null, not an object, a member of the wrong
// kind) → Failed; "action" "retry" → Retry; "status" "failed" → Failed; else "message" cut at line
// feeds (empty lines kept, lines after the third ignored): host, port (the decimal number at the
// start of line 2), token. Fewer than three lines, or a port outside 1..65535 → Failed.
struct SessionReply {
  enum Kind { Failed, Retry, Session };
  Kind kind = Failed;
  std::string host;
  int port = 0;
  std::string token;
};
SessionReply readSessionReply(const Json::Value& reply);

}  // namespace Tessera
