// Server messages taken apart: every kind, its shortest form, and the malformed forms that give none.

#include <gtest/gtest.h>

#include <string>

#include "app/session/PageViewport.h"
#include "app/session/ServerMessage.h"

namespace {

using Kind = ServerMessage::Kind;

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::optional<ServerMessage> parse(const std::string& bytes) {
  return ServerMessage::parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(ServerMessage, EveryKindReadsItsFields) {
  using namespace std::string_literals;
  {
    // The engine's own audio alert: one button, no address.
    const auto m = parse("aAudio Problem\0Unable to start audio for this browsing session.\0\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Alert);
    EXPECT_EQ(m->title, "Audio Problem");
    EXPECT_EQ(m->text, "Unable to start audio for this browsing session.");
    EXPECT_EQ(m->address, "");
  }
  {
    // A non-ASCII title: the text and address still follow its NUL.
    const auto m = parse("a\xC3\xBC" "ber\0text\0https://x.example/\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "\xC3\xBC" "ber");
    EXPECT_EQ(m->text, "text");
    EXPECT_EQ(m->address, "https://x.example/");
  }
  {
    const auto m = parse("c\xC8"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::PageClosed);
    EXPECT_EQ(m->pageIndex(), -56);  // 200 as a signed byte addresses no page
    EXPECT_EQ(m->pageByte, 200);
  }
  for (const auto& [bytes, kind] : {std::pair{"d"s, Kind::Disconnect}, {"k"s, Kind::Keyboard}, {"m"s, Kind::Photo}}) {
    const auto m = parse(bytes);
    ASSERT_TRUE(m) << bytes;
    EXPECT_EQ(m->kind, kind);
  }
  {
    const auto m = parse("n" + be32(0xFFFFFFFF) + be32(7) + be32(1024) + be32(0x80000000u) + "\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::NewPage);
    EXPECT_EQ(m->x, -1);
    EXPECT_EQ(m->y, 7);
    EXPECT_EQ(m->width, 1024);
    EXPECT_EQ(m->height, INT32_MIN);
    EXPECT_EQ(m->name, "");
  }
  {
    const auto m = parse("pcopied\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Clipboard);
    EXPECT_EQ(m->text, "copied");
  }
  {
    const auto m = parse("r\x02Inbox\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::PageRenamed);
    EXPECT_EQ(m->pageIndex(), 2);
    EXPECT_EQ(m->name, "Inbox");
  }
  {
    const auto m = parse("uhttps://e.example/a\0"s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::OpenAddress);
    EXPECT_EQ(m->address, "https://e.example/a");
  }
  {
    const auto m = parse("v\x01" + be32(10) + be32(0xFFFFFFFF) + be32(800));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, Kind::Viewport);
    EXPECT_EQ(m->pageByte, 1);
    EXPECT_EQ(m->srcX, 10u);
    EXPECT_EQ(m->srcY, 0xFFFFFFFFu);
    EXPECT_EQ(m->srcWidth, 800u);
  }
}

TEST(ServerMessage, MalformedFormsGiveNone) {
  using namespace std::string_literals;
  for (const std::string& bytes : {
           ""s,                                          // nothing
           "x"s, "A"s, "\0"s,                            // kinds we do not know
           "a\0\0"s, "atitle\0text\0address"s,           // a string without its NUL
           "c"s, "p"s, "pno end"s, "r\x01"s, "r\x01name"s, "u"s,
           "n" + be32(1) + be32(2) + be32(3) + be32(4),  // 17 bytes: the name's NUL is missing
           "n" + be32(1) + be32(2) + be32(3),
           "v\x01" + be32(1) + be32(2) + "\0\0\0"s,     // 13 bytes
           "p\xC3\0"s, "a\xFF\0\0\0"s, "u\xED\xA0\x80\0"s,  // not UTF-8
       }) {
    EXPECT_FALSE(parse(bytes)) << testing::PrintToString(bytes);
  }
  EXPECT_FALSE(ServerMessage::parse(nullptr, 0));
}

TEST(PageViewport, ScaleAndClampedSourceHeight) {
  struct Case {
    std::uint32_t srcWidth;
    float viewWidth, viewHeight, hostHeight;
    bool given;
    float scale, srcHeight;
  };
  for (const Case& c : {
           Case{800, 400, 300, 2000, true, 0.5f, 600},
           Case{800, 400, 0.25f, 2000, true, 0.5f, 1},   // a computed height of 0.5 becomes 1
           Case{800, 400, 2000, 1200, true, 0.5f, 1200},  // above the host display: the host's height
           Case{800, 400, 300, 0, true, 0.5f, 0},         // no attached connection
           Case{0, 400, 300, 2000, false, 0, 0},          // a zero source width changes nothing
           Case{800, 0, 300, 2000, false, 0, 0},          // nor does a view of no width
       }) {
    const auto viewport = viewportGeometry(3, 4, c.srcWidth, c.viewWidth, c.viewHeight, c.hostHeight);
    ASSERT_EQ(viewport.has_value(), c.given) << c.srcWidth << " " << c.viewWidth;
    if (!viewport) continue;
    EXPECT_FLOAT_EQ(viewport->srcX, 3);
    EXPECT_FLOAT_EQ(viewport->srcY, 4);
    EXPECT_FLOAT_EQ(viewport->srcWidth, static_cast<float>(c.srcWidth));
    EXPECT_FLOAT_EQ(viewport->scale, c.scale);
    EXPECT_FLOAT_EQ(viewport->srcHeight, c.srcHeight);
  }
}

}  // namespace
