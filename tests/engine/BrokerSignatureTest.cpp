// The signature primitive of broker requests: HMAC-SHA1 and Base64, against published vectors.
#include <gtest/gtest.h>

#include <string>

#include "engine/broker/Base64Encoder.h"
#include "engine/broker/Broker.h"

namespace Tessera {
namespace {

TEST(BrokerSignature, Rfc2202HmacSha1VectorsInBase64) {
  struct Case {
    std::string key;
    std::string data;
    const char* base64;  // the RFC's digest, written in Base64
  };
  std::string key25;
  for (char c = 1; c <= 25; ++c) key25 += c;
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "thcxhlUFcmTii8C2+zeMjvFGvgA="},
      {"Jefe", "what do ya want for nothing?", "7/zfauXrL6LSdBbV8YTfnCWafHk="},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "El1zQrmsEc2Ro5r0iqF7T2PxddM="},
      {key25, std::string(50, '\xcd'), "TJAH9AJiUMa8hBT5v1DIbC1yNdo="},
      {std::string(20, '\x0c'), "Test With Truncation", "TBoDQktV4H/n8nvh1Yu5MkqaWgQ="},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", "qkrl4VJy0A6VcFY3zoo7Ve1AIRI="},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6OmdD0UjfXhta7qnllx4CLv/GpE="},
      // An empty key and text are signed as they are.
      {"", "", "+9sdGxiqbAgyS31ktx+3Y3BpDh0="},
  };
  for (const Case& c : cases) {
    const std::string signature = Broker::computeSignature(c.data, c.key);
    EXPECT_EQ(c.base64, signature) << c.data;
    EXPECT_EQ(28u, signature.size());
    EXPECT_EQ('=', signature.back());
  }
}

TEST(BrokerSignature, Base64OfEveryPaddingLength) {
  std::string sixtyA(60, 'a');
  std::string eightyChars;
  for (int i = 0; i < 20; ++i) eightyChars += "YWFh";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
      // Longer than a line of a line-breaking encoder: still one line, with no line end.
      {sixtyA, eightyChars},
  };
  for (const auto& [data, text] : cases) EXPECT_EQ(text, Base64Encoder().encode(data.data(), data.size()));
}

}  // namespace
}  // namespace Tessera
