/*
 * Splits one server message into its fields. The first byte picks the kind, and a cursor-based
 * reader then takes that kind's fields in order after it. The reader fails once and stays failed,
 * and every read after that returns an empty value. Parse therefore checks the reader only at the
 * end and drops the whole message when any read went wrong.
 */
#include "app/session/ServerMessage.h"

#include <string_view>

#include "device/text/Utf8.h"

namespace {

// Reads the message's fields in order; any read past the end or a bad string makes it fail for good.
class FieldReader {
 public:
  FieldReader(const std::uint8_t* bytes, std::size_t length) : m_bytes(bytes), m_length(length) {}

  bool ok() const { return m_ok; }

  std::uint8_t byte() {
    if (!need(1)) return 0;
    return m_bytes[m_offset++];
  }

  // Big-endian: the bytes 00 00 01 02 give 258.
  std::uint32_t u32() {
    if (!need(4)) return 0;
    const std::uint8_t* p = m_bytes + m_offset;
    m_offset += 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }

  // The same four bytes read as two's complement, so FF FF FF FF gives -1.
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

  // A UTF-8 text up to its NUL; the reader goes on after the NUL.
  std::string string() {
    if (!m_ok) return {};
    std::size_t end = m_offset;
    while (end < m_length && m_bytes[end] != 0) ++end;
    // With no NUL before the end the string would run past the message, so the read fails.
    if (end >= m_length) {
      m_ok = false;
      return {};
    }
    const std::string_view text(reinterpret_cast<const char*>(m_bytes + m_offset), end - m_offset);
    // The offset moves past the NUL before the UTF-8 check; on a failed check the reader is failed
    // already, so the offset no longer matters.
    m_offset = end + 1;
    if (!farview::device::isValidUtf8(text)) {
      m_ok = false;
      return {};
    }
    return std::string(text);
  }

 private:
  bool need(std::size_t count) {
    // The subtraction cannot wrap: every advance is checked first and a string ends at most at
    // m_length, and parse rejects length 0 before the start offset of 1 is used.
    if (m_ok && m_length - m_offset >= count) return true;
    m_ok = false;
    return false;
  }

  const std::uint8_t* m_bytes;
  std::size_t m_length;
  std::size_t m_offset = 1;  // after the kind byte
  bool m_ok = true;
};

}  // namespace

std::optional<ServerMessage> ServerMessage::parse(const std::uint8_t* bytes, std::size_t length) {
  // Rejecting empty input here is what lets bytes[0] be read and keeps the reader's start offset
  // inside the message.
  if (bytes == nullptr || length == 0) return std::nullopt;
  ServerMessage message;
  FieldReader read(bytes, length);
  // Each case reads only its own fields, so kinds without fields such as 'd' parse from a single
  // byte; bytes after the last field are ignored.
  switch (bytes[0]) {
    case 'a':
      message.kind = Kind::Alert;
      message.title = read.string();
      message.text = read.string();
      message.address = read.string();
      break;
    case 'c':
      message.kind = Kind::PageClosed;
      message.pageByte = read.byte();
      break;
    case 'd':
      message.kind = Kind::Disconnect;
      break;
    case 'k':
      message.kind = Kind::Keyboard;
      break;
    case 'm':
      message.kind = Kind::Photo;
      break;
    case 'n':
      message.kind = Kind::NewPage;
      message.x = read.i32();
      message.y = read.i32();
      message.width = read.i32();
      message.height = read.i32();
      message.name = read.string();
      break;
    case 'p':
      message.kind = Kind::Clipboard;
      message.text = read.string();
      break;
    case 'r':
      message.kind = Kind::PageRenamed;
      message.pageByte = read.byte();
      message.name = read.string();
      break;
    case 'u':
      message.kind = Kind::OpenAddress;
      message.address = read.string();
      break;
    case 'v':
      message.kind = Kind::Viewport;
      message.pageByte = read.byte();
      message.srcX = read.u32();
      message.srcY = read.u32();
      message.srcWidth = read.u32();
      break;
    default:
      return std::nullopt;
  }
  // One check covers every read above, since any failed read leaves the reader failed.
  if (!read.ok()) return std::nullopt;
  return message;
}
