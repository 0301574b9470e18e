// JSON from the network: nesting up to the limit parses, deeper nesting is a document that does not
// parse, in every reader that takes network bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/broker/BrokerReply.h"
#include "engine/platform/NetworkJson.h"
#include "engine/session/ClientHandshake.h"

namespace {

using Tessera::NETWORK_JSON_NESTING_LIMIT;

// `depth` arrays or objects one inside the other around `inner`.
std::string nested(int depth, bool objects, const std::string& inner = "1") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += inner;
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(NetworkJson, NestingUpToTheLimitParsesDeeperIsRefused) {
  struct Case {
    int depth;
    bool objects;
    bool parses;
  };
  const Case cases[] = {
      {1, false, true},
      {NETWORK_JSON_NESTING_LIMIT, false, true},
      {NETWORK_JSON_NESTING_LIMIT, true, true},
      {NETWORK_JSON_NESTING_LIMIT + 1, false, false},
      {NETWORK_JSON_NESTING_LIMIT + 1, true, false},
      {127, false, false},
      {5000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.objects ? " objects" : " arrays"));
    const std::string text = nested(c.depth, c.objects);
    Json::Value document("before");
    EXPECT_EQ(Tessera::parseNetworkJson(text.data(), text.size(), document), c.parses);
    EXPECT_EQ(document.isNull(), !c.parses);
    // The broker's replies read the same way: too deep is a body that is not JSON.
    EXPECT_EQ(Tessera::parseBrokerReply(text).isNull(), !c.parses);
  }
}

TEST(NetworkJson, TextThatDoesNotParseGivesNull) {
  for (const std::string& text : {std::string(), std::string("{"), std::string("[1, 2"), std::string("\"open")}) {
    Json::Value document(7);
    EXPECT_FALSE(Tessera::parseNetworkJson(text.data(), text.size(), document)) << text;
    EXPECT_TRUE(document.isNull()) << text;
  }
}

TEST(NetworkJson, TheLoginConfigurationOfARunReplyParses) {
  const std::string body =
      R"({"message":"h\n443\nt","config":{"url":"http://example.com/","ad_networks":{"refresh":30,)"
      R"("networks":[{"name":"one","key":"k1","weight":3},{"name":"two","key":"k2","weight":1}]}}})";
  const Json::Value reply = Tessera::parseBrokerReply(body);
  ASSERT_TRUE(reply.isObject());
  EXPECT_EQ(reply["config"]["ad_networks"]["networks"][1]["name"].asString(), "two");
  EXPECT_EQ(Tessera::readSessionReply(reply).kind, Tessera::SessionReply::Session);
}

TEST(NetworkJson, AHandshakeReplyNestedTooDeeplyLeavesTheRequestedSize) {
  const std::string head = R"({"hostInfo":{"displayWidth":"1024","displayHeight":"768"},"pad":)";
  struct Case {
    std::string reply;
    int width;
    int height;
  };
  // The reply's object is one level; its "pad" nests further. Up to the limit in all, the size is
  // read; one level deeper, the reply does not parse and the requested size stays.
  for (const Case& c : {Case{head + nested(NETWORK_JSON_NESTING_LIMIT - 1, false) + "}", 1024, 768},
                        Case{head + nested(NETWORK_JSON_NESTING_LIMIT, false) + "}", 800, 600}}) {
    SCOPED_TRACE(c.reply);
    ASSERT_LT(c.reply.size(), 256u);
    const HostDisplaySize result = hostDisplaySizeFromReply(c.reply.c_str(), 800, 600);
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
  }
}

}  // namespace
