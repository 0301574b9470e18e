// Signing broker requests: the pairs, their order and the signature equal those of an independent
// signer in Python (tests/peers/broker_signer.py), for every kind of request the client makes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <sstream>

#include "engine/broker/Broker.h"
#include "engine/broker/SigningClock.h"
#include "engine/broker/Url.h"
#include "tests/binding/BrokerRig.h"

namespace Tessera {
namespace {

using farview::test::BrokerPeer;

constexpr int64_t TIMESTAMP = 1700000123;
const char* const REGISTERED = "https://registered.example";  // a broker the device has a UID for
const char* const FRESH = "https://fresh.example:8443";       // one it has none for
const char* const UID = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::vector<std::string> keysOf(const std::string& query) {
  std::vector<std::string> keys;
  std::istringstream pairs(query);
  for (std::string pair; std::getline(pairs, pair, '&');) keys.push_back(pair.substr(0, pair.find('=')));
  return keys;
}

class BrokerSigning : public farview::test::BrokerFixture {};

TEST_F(BrokerSigning, PairsOrderAndSignatureEqualAnIndependentSigner) {
  setSigningClock([] { return TIMESTAMP; });
  platform->setUid(Url(*platform, REGISTERED), UID);

  struct Case {
    const char* broker;
    const char* method;
    std::string url;
    std::vector<std::string> keys;  // the expected order, when the case is about it
  };
  const std::string run = "/run?url=http%3A%2F%2Fexample.com%2F&reconnect=false&device=iphone&timezone=Europe%2FBerlin&region=auto";
  const Case cases[] = {
      {FRESH, "POST", std::string(FRESH) + "/register?device=iphone",
       {"device", "key", "prod", "sdk", "timestamp", "version", "signature"}},
      {REGISTERED, "POST", std::string(REGISTERED) + "/register?device=iphone",
       {"device", "key", "prod", "sdk", "timestamp", "uid", "version", "signature"}},
      {FRESH, "POST", "https://a%40b.example:p%20w%2F@fresh.example:8443/register?device=iphone",
       {"device", "email", "key", "password", "prod", "sdk", "timestamp", "version", "signature"}},
      {FRESH, "POST", std::string(FRESH) + "/register?device=iphone&udid=ABC-123",
       {"device", "key", "prod", "sdk", "timestamp", "udid", "version", "signature"}},
      {REGISTERED, "POST", "https://a%40b.example:pw@registered.example" + run,
       {"device", "email", "key", "password", "prod", "reconnect", "region", "sdk", "timestamp", "timezone", "uid",
        "url", "version", "signature"}},
      // Byte order: an upper-case key sorts before "device"; a request's own "sdk" replaces the fixed one.
      {FRESH, "POST", std::string(FRESH) + "/register?device=iphone&Zone=1&sdk=9.9",
       {"Zone", "device", "key", "prod", "sdk", "timestamp", "version", "signature"}},
      // "post" is signed as "POST"; the query's pieces are taken as they stand, empty ones too.
      {REGISTERED, "post", std::string(REGISTERED) + "/path/run?x=a=b&flag&&y=%41", {}},
      {FRESH, "POST", "https://[::1]:8443/run?device=iphone", {}},
      {FRESH, "POST", "https://broker.example/", {}},
  };

  Json::Value input(Json::arrayValue);
  std::vector<std::pair<std::string, std::string>> ours;
  for (const Case& c : cases) {
    Url bare(*platform);
    std::string query;
    Broker::signUrl(*platform, Url(*platform, c.broker), BrokerPeer::PRODUCT_KEY, BrokerPeer::PRODUCT_SECRET, c.method,
                    Url(*platform, c.url), bare, query);
    ours.emplace_back(bare.getText(), query);
    input.append(farview::test::signerCase(*platform, c.method, c.url, TIMESTAMP,
                                           std::string(c.broker) == REGISTERED ? UID : ""));
  }
  const Json::Value theirs = farview::test::signWithPython(input);
  ASSERT_TRUE(theirs.isArray());
  ASSERT_EQ(std::size(cases), theirs.size());

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(theirs[static_cast<int>(i)]["body"].asString(), ours[i].second) << c.url;
    EXPECT_EQ(theirs[static_cast<int>(i)]["url"].asString(), ours[i].first) << c.url;
    const std::string canonical = theirs[static_cast<int>(i)]["canonical"].asString();
    EXPECT_EQ(3, std::count(canonical.begin(), canonical.end(), '\n'));
    const std::vector<std::string> keys = keysOf(ours[i].second);
    EXPECT_EQ("signature", keys.back()) << c.url;
    if (!c.keys.empty()) {
      EXPECT_EQ(c.keys, keys) << c.url;
    }
    // The signature travels escaped: 28 Base64 characters ending in '=', which becomes "%3D".
    const std::string signature = ours[i].second.substr(ours[i].second.rfind("signature=") + 10);
    EXPECT_EQ("%3D", signature.substr(signature.size() - 3)) << signature;
  }

  // The bare address has neither user information nor query; a port and an IPv6 host stay usable.
  EXPECT_EQ("https://fresh.example:8443/register", ours[2].first);
  EXPECT_EQ("https://[::1]:8443/run", ours[7].first);
  EXPECT_NE(std::string::npos, ours[2].second.find("email=a%40b.example&"));
  EXPECT_NE(std::string::npos, ours[2].second.find("password=p%20w%2F&"));
  EXPECT_NE(std::string::npos, ours[5].second.find("sdk=9.9&"));
  EXPECT_NE(std::string::npos, ours[0].second.find("timestamp=1700000123&"));
  // The signer writes nothing to the log.
  EXPECT_TRUE(platform->logLines().empty());
}

}  // namespace
}  // namespace Tessera
