// The engine's URL on the device's parser: parts, copies, and putting an account into an address.
#include <gtest/gtest.h>

#include "binding/PlatformiOS.h"
#include "device/runloop/MainLoop.h"
#include "engine/broker/Url.h"
#include "tests/support/ScratchDir.h"

namespace Tessera {
namespace {

class UrlTest : public testing::Test {
 protected:
  PlatformiOS::Settings settings() {
    PlatformiOS::Settings s;
    s.dataRoot = scratch.path();
    s.mainLoop = &loop;
    return s;
  }

  farview::test::ScratchDir scratch;
  farview::device::MainLoop loop;
  PlatformiOS platform{settings()};
};

TEST_F(UrlTest, EmptyAndCopies) {
  const Url empty(platform);
  EXPECT_EQ("", empty.getText());
  EXPECT_EQ("", empty.getHost());
  EXPECT_EQ(-1, empty.getPort());

  const Url url(platform, "https://broker.example:8443/api/v1?a=1&b=%20");
  Url copy(url);
  Url assigned(platform);
  assigned = url;
  for (const Url* u : {&copy, &assigned}) {
    EXPECT_EQ(url.getText(), u->getText());
    EXPECT_EQ("https", u->getScheme());
    EXPECT_EQ("broker.example", u->getHost());
    EXPECT_EQ(8443, u->getPort());
    EXPECT_EQ("/api/v1", u->getPath());
    EXPECT_EQ("a=1&b=%20", u->getQuery());
  }
  // A copy is independent of its source.
  copy = "https://other.example/";
  EXPECT_EQ("broker.example", url.getHost());
}

TEST_F(UrlTest, AddUserAndPassword) {
  struct Case {
    const char* base;
    const char* user;
    const char* password;
    bool accepted;
    const char* text;        // the address afterwards
    const char* readUser;    // the user as it reads back
    const char* readPassword;
  };
  const Case cases[] = {
      {"https://broker.example", "a@b.c", "p w", true, "https://a%40b.c:p%20w@broker.example", "a@b.c", "p w"},
      // Blanks around the user go; the password is taken as it is.
      {"https://broker.example/x", " \t a@b.c\r\n", " pw ", true, "https://a%40b.c:%20pw%20@broker.example/x", "a@b.c",
       " pw "},
      // A blank user leaves the address exactly as it was, password or not.
      {"https://broker.example:8443/x", " \t\n", "secret", true, "https://broker.example:8443/x", "", ""},
      {"https://broker.example:8443/x", "", "", true, "https://broker.example:8443/x", "", ""},
      // An explicit port stays; a ':' or '@' in the path or query is not user information.
      {"https://broker.example:8443/a:b@c?d=e@f", "u", "p", true, "https://u:p@broker.example:8443/a:b@c?d=e@f", "u",
       "p"},
      // Neither the user nor the password can add a ':', '@' or '/' of its own; a typed "%40" stays text.
      {"https://broker.example", "a%40b:c/d", "x@y:z/", true,
       "https://a%2540b%3Ac%2Fd:x%40y%3Az%2F@broker.example", "a%40b:c/d", "x@y:z/"},
      // An address that already carries user information is refused and stays as it was.
      {"https://old:pw@broker.example/x", "new", "p", false, "https://old:pw@broker.example/x", "old", "pw"},
      {"https://@broker.example/x", "new", "p", false, "https://@broker.example/x", "", ""},
      {"not a url at all", "new", "p", false, "", "", ""},
  };
  for (const Case& c : cases) {
    Url url(platform, c.base);
    const Url before(url);
    EXPECT_EQ(c.accepted, url.addUserAndPassword(c.user, c.password)) << c.base << " " << c.user;
    EXPECT_EQ(c.text, url.getText()) << c.base << " " << c.user;
    EXPECT_EQ(c.readUser, url.getUser()) << c.base << " " << c.user;
    EXPECT_EQ(c.readPassword, url.getPassword()) << c.base << " " << c.user;
    EXPECT_EQ(before.getScheme(), url.getScheme());
    EXPECT_EQ(before.getHost(), url.getHost());
    EXPECT_EQ(before.getPort(), url.getPort());
    EXPECT_EQ(before.getPath(), url.getPath());
    EXPECT_EQ(before.getQuery(), url.getQuery());
  }
}

TEST_F(UrlTest, EncodeEscapesEveryReservedCharacter) {
  EXPECT_EQ("", Url::encode(platform, ""));
  EXPECT_EQ("a%20b%26c%2F%3A%40%3D%2B%3B%3F%24%2C-_.!~*'()", Url::encode(platform, "a b&c/:@=+;?$,-_.!~*'()"));
  EXPECT_EQ("%C3%A9", Url::encode(platform, "\xc3\xa9"));
}

}  // namespace
}  // namespace Tessera
