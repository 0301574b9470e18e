// URLs opened into the application: the rest after the scheme, credential links and pages, and the
// addresses the server may open outside.

#include <gtest/gtest.h>

#include "app/session/OpenedUrl.h"
#include "app/session/OutsideAddress.h"

namespace {

using Kind = OpenedUrl::Kind;

// Each row gives an absolute URL with its expected kind, rest, user, secret, page and web flag.
TEST(OpenedUrl, RestKindAndPieces) {
  struct Case {
    std::string absolute;
    Kind kind;
    std::string rest, user, secret, page;
    bool web;
  };
  for (const Case& c : {
           // The rows show that "//" after the app's scheme may be left out and that a missing ':'
           // after http is restored, while a page is the rest prefixed with the scheme and "://",
           // unless the rest itself starts with "//".
           Case{"farview://http://host/path", Kind::Page, "http://host/path", "", "", "farview://http://host/path", true},
           Case{"farview://https://h/", Kind::Page, "https://h/", "", "", "farview://https://h/", true},
           Case{"farview://http//host", Kind::Page, "http://host", "", "", "farview://http://host", true},
           Case{"farview:http://h/x", Kind::Page, "http://h/x", "", "", "farview://http://h/x", true},  // one ':'
           Case{"farview:www.example", Kind::Page, "www.example", "", "", "farview://www.example", false},
           Case{"farview:////host", Kind::Page, "//host", "", "", "farview:////host", false},  // rest starts "//"
           Case{"farview://", Kind::Page, "", "", "", "farview://", false},
           Case{"farview://account://a%40b.example:p%3Aw:ignored", Kind::Account, "account://a%40b.example:p%3Aw:ignored",
                "a@b.example", "p:w", "", false},
           Case{"farview://account//me:pw", Kind::Account, "account://me:pw", "me", "pw", "", false},
           Case{"farview://account://me:", Kind::Account, "account://me:", "me", "", "", false},
           Case{"farview://groupaccount://team%20a:s%C3%BC", Kind::Group, "groupaccount://team%20a:s%C3%BC", "team a",
                "s\xC3\xBC", "", false},
           Case{"farview://account://nocolon", Kind::Unreadable, "account://nocolon", "", "", "", false},
           Case{"farview://groupaccount://g:%FF", Kind::Unreadable, "groupaccount://g:%FF", "", "", "", false},
           Case{"farview://account://%zz:pw", Kind::Unreadable, "account://%zz:pw", "", "", "", false},
           Case{"farview", Kind::Unreadable, "", "", "", "", false},
       }) {
    SCOPED_TRACE(c.absolute);
    // The scheme "farview" is passed in, and the URLs are read against it.
    const OpenedUrl url = OpenedUrl::parse(c.absolute, "farview");
    EXPECT_EQ(url.kind, c.kind);
    EXPECT_EQ(url.rest, c.rest);
    EXPECT_EQ(url.user, c.user);
    EXPECT_EQ(url.secret, c.secret);
    EXPECT_EQ(url.page, c.page);
    EXPECT_EQ(url.isWebAddress(), c.web);
  }
}

// The scheme is compared without regard to case and is returned lowercased; text with no scheme
// yields an empty one.
TEST(OutsideAddress, OnlyWebMailAndPhoneOpen) {
  struct Case {
    std::string address;
    bool allowed;
    std::string scheme;
  };
  for (const Case& c : {
           Case{"http://a.example/", true, "http"}, Case{"HTTPS://a.example/", true, "https"},
           Case{"mailto:x@y.example", true, "mailto"}, Case{"Tel:+4912345", true, "tel"},
           Case{"farview://account://a:b", false, "farview"}, Case{"file:///etc/passwd", false, "file"},
           Case{"javascript:alert(1)", false, "javascript"}, Case{"data:text/html,x", false, "data"},
           Case{"sms:123", false, "sms"}, Case{"not a url", false, ""}, Case{"", false, ""},
       }) {
    // Only http, https, mailto and tel are allowed; farview, file, javascript, data and sms are
    // not.
    const OutsideAddress result = OutsideAddress::check(c.address);
    EXPECT_EQ(result.allowed, c.allowed) << c.address;
    EXPECT_EQ(result.scheme, c.scheme) << c.address;
  }
}

}  // namespace
