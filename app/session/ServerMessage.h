#pragma once
// One server message of a session, taken apart: a kind byte and fields at fixed offsets, 32-bit
// integers big-endian, strings UTF-8 up to their NUL. Every field and every string with its NUL must
// lie inside the message; a message that is too short, a string without its NUL or one that is not
// UTF-8, and a kind we do not know give no message.
// Threads: pure function, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ServerMessage {
  enum class Kind {
    Alert,        // 'a': title, text, address ("" when none)
    PageClosed,   // 'c': pageIndex
    Disconnect,   // 'd'
    Keyboard,     // 'k'
    Photo,        // 'm'
    NewPage,      // 'n': x, y, width, height, name
    Clipboard,    // 'p': text
    PageRenamed,  // 'r': pageIndex, name
    OpenAddress,  // 'u': address
    Viewport,     // 'v': pageByte, srcX, srcY, srcWidth
  };

  Kind kind = Kind::Disconnect;
  std::string title;
  std::string text;
  std::string address;
  std::string name;
  // The page byte as sent; `pageIndex` is the same byte taken as a signed value (-128 to 127).
  std::uint8_t pageByte = 0;
  int pageIndex() const { return static_cast<std::int8_t>(pageByte); }
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t srcX = 0;
  std::uint32_t srcY = 0;
  std::uint32_t srcWidth = 0;

  static std::optional<ServerMessage> parse(const std::uint8_t* bytes, std::size_t length);
};
