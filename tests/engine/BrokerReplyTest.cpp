// Reading the broker's replies: bodies that are not JSON, members of the wrong kind, the session
// reply's checks and their order.
#include <gtest/gtest.h>

#include <string>

#include "engine/broker/BrokerReply.h"

namespace Tessera {
namespace {

TEST(BrokerReply, BodiesThatAreNotUsableJsonGiveNull) {
  // An empty body, a literal null, an unterminated string, HTML and an array nested 5000 deep all
  // read as null.
  for (const std::string& body :
       {std::string(), std::string("null"), std::string("{\"message\": \"a\\nb"), std::string("<html>"),
        std::string(5000, '[') + std::string(5000, ']')}) {
    EXPECT_TRUE(parseBrokerReply(body).isNull()) << body.substr(0, 40);
  }
  // A body that parses keeps its kind, even when it is not an object.
  EXPECT_TRUE(parseBrokerReply("[1, 2]").isArray());
  EXPECT_TRUE(parseBrokerReply("{\"uid\": 5}").isObject());
}

TEST(BrokerReply, MembersReadAsText) {
  const Json::Value reply =
      parseBrokerReply(R"({"s": "text", "t": true, "f": false, "n": null, "i": 3, "a": [], "o": {}})");
  struct Case {
    const char* name;
    bool usable;
    const char* text;
  };
  // Strings and booleans read as text, and null or absent members read as empty text; numbers,
  // arrays and objects are refused.
  for (const Case& c : {Case{"s", true, "text"}, Case{"t", true, "true"}, Case{"f", true, "false"}, Case{"n", true, ""},
                        Case{"absent", true, ""}, Case{"i", false, ""}, Case{"a", false, ""}, Case{"o", false, ""}}) {
    // The sentinel shows that a null or absent member overwrites the output with empty text.
    std::string text = "before";
    EXPECT_EQ(c.usable, readReplyText(reply, c.name, text)) << c.name;
    if (c.usable) {
      EXPECT_EQ(c.text, text) << c.name;
    }
  }
  std::string text;
  // Any reply that is not an object is refused, whatever the member.
  for (const char* notObject : {"[\"uid\"]", "\"uid\"", "7", "true"}) {
    EXPECT_FALSE(readReplyText(parseBrokerReply(notObject), "uid", text)) << notObject;
  }
}

// 36 bytes, and UTF-8: a UID is stored as text in the property lists of the stores.
TEST(BrokerReply, RegistrationUidHas36BytesOfUtf8) {
  const std::string uid36(36, 'u');
  const std::string nonAscii = std::string(34, 'u') + "\xC3\xA9";  // "é" ends it
  struct Case {
    std::string body;
    bool ok;
    std::string uid;
  };
  const Case cases[] = {
      {"{\"uid\": \"" + uid36 + "\"}", true, uid36},
      {"{\"uid\": \"" + nonAscii + "\"}", true, nonAscii},
      {"{\"uid\": \"" + std::string(34, 'u') + "\\u00e9\"}", true, nonAscii},
      {"{\"uid\": \"" + uid36.substr(1) + "\"}", false, ""},
      {"{\"uid\": \"" + uid36 + "x\"}", false, ""},
      {"{\"uid\": \"" + std::string(34, 'u') + "a\xFF\"}", false, ""},
      {"{\"uid\": \"" + std::string(35, 'u') + "\xC3\"}", false, ""},
      {"{\"uid\": \"" + std::string(34, 'u') + "\xC0\xAF\"}", false, ""},               // an overlong "/"
      {"{\"uid\": \"" + std::string(33, 'u') + "\\udc00\"}", false, ""},                // a lone surrogate
      {"{\"uid\": \"" + std::string(32, 'u') + "\xF4\x90\x80\x80\"}", false, ""},       // past U+10FFFF
      {"{\"uid\": 123456}", false, ""},
      {"{}", false, ""},
      {"[\"" + uid36 + "\"]", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string uid;
    EXPECT_EQ(c.ok, readRegistrationUid(parseBrokerReply(c.body), uid)) << c.body;
    if (c.ok) {
      EXPECT_EQ(c.uid, uid);
    }
  }
}

TEST(BrokerReply, SessionReplies) {
  struct Case {
    const char* body;
    SessionReply::Kind kind;
    const char* host;
    int port;
    const char* token;
  };
  // The message carries host, port and token on its first three lines. Two lines fail, while an
  // empty third line gives an empty token. The port must lie from 1 to 65535; a leading space or
  // plus sign is accepted, and text after the number is ignored.
  const Case cases[] = {
      {R"({"message": "10.0.0.1\n8443\ntok"})", SessionReply::Session, "10.0.0.1", 8443, "tok"},
      // Lines after the third are ignored; the port is the number at the start of its line.
      {R"({"message": "h\n 443 tail\nt\nmore\n"})", SessionReply::Session, "h", 443, "t"},
      {R"({"message": "h\n+65535\n"})", SessionReply::Session, "h", 65535, ""},
      {R"({"message": "h\n8443"})", SessionReply::Failed, "", 0, ""},
      {R"({"message": "h\nport\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"message": "h\n0\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"message": "h\n65536\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"message": "h\n-1\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"message": "h\n99999999999999999999\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({})", SessionReply::Failed, "", 0, ""},
      {R"({"message": ["h", "1", "t"]})", SessionReply::Failed, "", 0, ""},
      // "retry" wins over everything after it, also over members of the wrong kind.
      {R"({"action": "retry", "status": "failed", "message": 5})", SessionReply::Retry, "", 0, ""},
      {R"({"action": "Retry", "message": "h\n1\nt"})", SessionReply::Session, "h", 1, "t"},
      {R"({"action": 1, "message": "h\n1\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"status": "failed", "detail": "busy", "message": "h\n1\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"status": ["ok"], "message": "h\n1\nt"})", SessionReply::Failed, "", 0, ""},
      {R"({"status": true, "message": "h\n1\nt"})", SessionReply::Session, "h", 1, "t"},
      {R"([1, 2, 3])", SessionReply::Failed, "", 0, ""},
      {"null", SessionReply::Failed, "", 0, ""},
      {"{\"message\": \"h\\n1", SessionReply::Failed, "", 0, ""},
  };
  // action must be exactly the string retry: "Retry" gives a session, and a number fails. A status
  // of failed, or a status that is not text, fails, while true reads as text and passes.
  for (const Case& c : cases) {
    const SessionReply reply = readSessionReply(parseBrokerReply(c.body));
    EXPECT_EQ(c.kind, reply.kind) << c.body;
    // Host, port and token are checked only for session replies.
    if (c.kind != SessionReply::Session) continue;
    EXPECT_EQ(c.host, reply.host) << c.body;
    EXPECT_EQ(c.port, reply.port) << c.body;
    EXPECT_EQ(c.token, reply.token) << c.body;
  }
}

}  // namespace
}  // namespace Tessera
