#include "device/net/UrlParser.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "device/net/PercentEncoding.h"
#include "tests/support/RunProcess.h"

namespace farview::device {
namespace {

TEST(UrlParser, PartsOfAddresses) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* query;
  };
  const Case cases[] = {
      {"https://h", "https", "", "", "h", -1, "", ""},
      {"https://h/", "https", "", "", "h", -1, "/", ""},
      {"https://broker.example.com:8443/register?device=iphone&x=1#top", "https", "", "", "broker.example.com", 8443,
       "/register", "device=iphone&x=1"},
      // User information comes back decoded: an encoded '@' reads as '@' again.
      {"https://a%40b.com:p%20w%3A@host/p%2Fq", "https", "a@b.com", "p w:", "host", -1, "/p/q", ""},
      {"https://:secret@host/", "https", "", "secret", "host", -1, "/", ""},
      {"https://user@host", "https", "user", "", "host", -1, "", ""},
      // The host is what follows the last '@', wherever the client would connect.
      {"https://x@y@host:1/", "https", "x@y", "", "host", 1, "/", ""},
      {"https://[::1]:9000/a", "https", "", "", "::1", 9000, "/a", ""},
      {"https://h:/x", "https", "", "", "h", -1, "/x", ""},
      {"https://h?x=%2F&y", "https", "", "", "h", -1, "", "x=%2F&y"},
      {"https://h/caf%C3%A9", "https", "", "", "h", -1, "/caf\xC3\xA9", ""},
      {"https://h/%FF", "https", "", "", "h", -1, "", ""},  // decodes to bytes that are not UTF-8
      {"mailto:a@b", "mailto", "", "", "", -1, "", ""},
      {"/relative/path?q", "", "", "", "", -1, "/relative/path", "q"},
      {"", "", "", "", "", -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedUrl url = parseUrl(c.text);
    EXPECT_TRUE(url.valid);
    EXPECT_EQ(c.text, url.absoluteString);
    EXPECT_EQ(c.scheme, url.scheme);
    EXPECT_EQ(c.user, url.user);
    EXPECT_EQ(c.password, url.password);
    EXPECT_EQ(c.host, url.host);
    EXPECT_EQ(c.port, url.port);
    EXPECT_EQ(c.path, url.path);
    EXPECT_EQ(c.query, url.query);
  }
}

TEST(UrlParser, TextThatIsNotAUrlHasNoParts) {
  for (const char* text : {"not a url", "https://h/a b", "https://h/\xC3\xA9", "https://h:99999/", "https://h:12a/",
                           "https://h/%zz", "https://h/%4", "https://[::1/", "https://h/[x]", "https://h/#a#b",
                           "https://h/\n", "https://h/<x>"}) {
    SCOPED_TRACE(text);
    const ParsedUrl url = parseUrl(text);
    EXPECT_FALSE(url.valid);
    EXPECT_EQ("", url.absoluteString);
    EXPECT_EQ("", url.scheme);
    EXPECT_EQ("", url.host);
    EXPECT_EQ(-1, url.port);
    EXPECT_EQ("", url.path);
  }
}

TEST(PercentEncoding, MatchesPythonQuoteOnRandomUtf8) {
  // Random strings from ASCII (reserved characters included), Latin, CJK and astral code points.
  std::mt19937 random(8);
  const auto appendUtf8 = [](std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  std::vector<std::string> texts = {"", "a b&c", "/", ";/?:@&=+$,", "-_.!~*'()"};
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int j = 0; j < length; ++j) {
      char32_t c;
      switch (random() % 4) {
        case 0: c = 0x01 + random() % 0x7F; break;
        case 1: c = 0x80 + random() % 0x780; break;
        case 2: c = 0x4E00 + random() % 0x5000; break;
        default: c = 0x1F300 + random() % 0x300; break;
      }
      appendUtf8(text, c);
    }
    texts.push_back(text);
  }

  std::ostringstream input;
  for (const std::string& text : texts) {
    for (const unsigned char c : text) input << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    input << "\n";
  }
  const char* script =
      "import sys, urllib.parse\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    print(urllib.parse.quote(bytes.fromhex(line).decode('utf-8'), safe=\"-_.!~*'()\"))\n";
  const test::ProcessResult python = test::runPython(script, {}, input.str());
  ASSERT_EQ(0, python.status);

  std::istringstream expected(python.output);
  for (const std::string& text : texts) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(line, percentEncode(text)) << text;
  }
  EXPECT_EQ("a%20b%26c", percentEncode("a b&c"));
  EXPECT_EQ("%2F", percentEncode("/"));
}

TEST(PercentEncoding, DecodeRefusesMalformedEscapes) {
  EXPECT_EQ("a b/\xFF", percentDecode("a%20b%2f%FF"));
  EXPECT_EQ(std::nullopt, percentDecode("%"));
  EXPECT_EQ(std::nullopt, percentDecode("%4"));
  EXPECT_EQ(std::nullopt, percentDecode("%G0"));
}

}  // namespace
}  // namespace farview::device
