/*
 * Tests the two socket archives that encode values for the session protocol. SocketArchive reads
 * or writes straight through its socket. AsyncWriteSocketArchive gathers everything serialized
 * between lock and unlock and hands it to the socket as one write, which is how messages from
 * several threads stay whole. Integers travel big-endian in two's complement, and strings carry a
 * length prefix that counts the terminating zero. A reading archive that meets a short stream or
 * an unusable string closes its socket, and every read after that gives zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/AsyncWriteSocketArchive.h"
#include "engine/io/Socket.h"
#include "engine/io/SocketArchive.h"
#include "tests/support/Loopback.h"

namespace {

using farview::test::Bytes;

using Connected = farview::test::ConnectedPair<hearth::Socket>;

// Records every write instead of sending it.
class RecordingSocket : public hearth::Socket {
 public:
  // Each call keeps its own copy of the bytes, so the size of writes counts the socket writes an
  // archive made.
  void write(const hearth::byte* buffer, int length) override { writes.emplace_back(buffer, buffer + length); }
  std::vector<Bytes> writes;
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ArchiveEncoding, IntegersAreBigEndian) {
  RecordingSocket socket;
  hearth::AsyncWriteSocketArchive writer(4, &socket);
  uint64_t u64 = 1;
  int32_t i32 = -2;
  uint16_t u16 = 258;
  int64_t i64 = -1;
  uint32_t u32 = 0x01020304;
  int16_t i16 = -256;
  uint8_t u8 = 0xAB;
  int8_t i8 = -1;
  char c = 'i';
  // Nothing reaches the socket before unlock, so the nine values below arrive as the single write
  // the next assertion counts.
  writer.lock();
  writer.serializeU64(&u64);
  writer.serializeI32(&i32);
  writer.serializeU16(&u16);
  writer.serializeI64(&i64);
  writer.serializeU32(&u32);
  writer.serializeI16(&i16);
  writer.serializeU8(&u8);
  writer.serializeI8(&i8);
  writer.serializeChar(&c);
  writer.unlock();
  ASSERT_EQ(socket.writes.size(), 1u);
  // As 32 bits, -2 is FF FF FF FE; as 16 bits, -256 is FF 00 and 258 is 01 02.
  EXPECT_EQ(socket.writes[0], concat({{0, 0, 0, 0, 0, 0, 0, 1},
                                      {0xFF, 0xFF, 0xFF, 0xFE},
                                      {0x01, 0x02},
                                      Bytes(8, 0xFF),
                                      {1, 2, 3, 4},
                                      {0xFF, 0x00},
                                      {0xAB, 0xFF, 'i'}}));
  // Writing leaves the caller's variables as they were.
  EXPECT_EQ(u64, 1u);
  EXPECT_EQ(i32, -2);
}

TEST(ArchiveEncoding, IntegersReadBackFromTheSocket) {
  Connected c;
  hearth::SocketArchive reader(4, hearth::SocketArchive::READING, &c.socket);
  // The first value sets the top bit of the 64-bit word, so the reader must keep all eight bytes;
  // FF FF read as a signed 16-bit value gives -1.
  c.peer.send(concat({{0x80, 0, 0, 0, 0, 0, 0, 2}, {0xFF, 0xFF, 0xFF, 0xFE}, {0x01, 0x02}, {0xFF, 0xFF}, {0x7F}}));
  uint64_t u64 = 0;
  int32_t i32 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  int8_t i8 = 0;
  reader.serializeU64(&u64);
  reader.serializeI32(&i32);
  reader.serializeU16(&u16);
  reader.serializeI16(&i16);
  reader.serializeI8(&i8);
  EXPECT_EQ(u64, 0x8000000000000002u);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u16, 258);
  EXPECT_EQ(i16, -1);
  EXPECT_EQ(i8, 127);
  EXPECT_FALSE(reader.hasError());
  // The version is the one passed to the constructor, and a reading archive reports isWriting as
  // 0.
  EXPECT_EQ(reader.version(), 4);
  EXPECT_EQ(reader.isWriting(), 0);
}

TEST(StringEncoding, LengthFormsAtTheBoundary) {
  struct Case {
    size_t chars;
    Bytes prefix;
  };
  // The short form is one byte holding the character count plus one, up to 0xFF for 254
  // characters. From 255 characters on, a zero byte is followed by the count plus one in four
  // big-endian bytes, so 70000 characters give 70001, which is 0x00011171.
  for (const Case& t : {Case{0, {0x01}}, Case{4, {0x05}}, Case{254, {0xFF}}, Case{255, {0x00, 0x00, 0x00, 0x01, 0x00}},
                        Case{70000, {0x00, 0x00, 0x01, 0x11, 0x71}}}) {
    SCOPED_TRACE(t.chars);
    std::string text(t.chars, 'x');
    RecordingSocket socket;
    hearth::AsyncWriteSocketArchive writer(4, &socket);
    writer.lock();
    // The writer is given capacity 0, and the expected bytes show that it still sends the whole
    // text and its terminator.
    writer.serializeString(text.data(), 0);
    writer.unlock();
    ASSERT_EQ(socket.writes.size(), 1u);
    Bytes expected = t.prefix;
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(socket.writes[0], expected);

    // And a reading archive takes the same bytes back.
    Connected c;
    ASSERT_TRUE(c.peer.valid());
    hearth::SocketArchive reader(4, hearth::SocketArchive::READING, &c.socket);
    c.peer.send(expected);
    // The buffer holds exactly the text and its terminator, and the '?' fill means the comparison
    // passes only if the reader wrote the terminating zero itself.
    std::vector<char> back(t.chars + 1, '?');
    reader.serializeString(back.data(), static_cast<int>(back.size()));
    EXPECT_TRUE(c.socket.isOpen());
    EXPECT_EQ(std::string(back.data()), text);
  }
}

TEST(StringEncoding, StopCommandBytes) {
  Connected c;
  hearth::SocketArchive writer(4, hearth::SocketArchive::WRITING, &c.socket);
  char text[] = "stop";
  writer.serializeString(text, 0);
  EXPECT_EQ(c.peer.receive(6), (Bytes{0x05, 's', 't', 'o', 'p', 0x00}));
}

// Strings a reader must refuse: each closes the socket as a short read does. readString reads as
// serializeString does and also tells the length the string announced.
TEST(StringEncoding, UnusableStringsCloseTheSocket) {
  struct Case {
    const char* name;
    Bytes wire;
    int capacity;
    bool storesNothing;
    uint32_t announced;
  };
  // The prefix 0x06 asks for six bytes where the capacity is five, 0x00000101 asks for 257 against
  // 256, and 0x80000001 is past 2^31.
  const Case cases[] = {
      {"longer than the capacity, short form", concat({{0x06}, {'a', 'b', 'c', 'd', 'e', 0}}), 5, true, 6},
      {"longer than the capacity, long form", concat({{0x00, 0x00, 0x00, 0x01, 0x01}, Bytes(257, 'a')}), 256, true,
       257},
      {"length above 2^31", {0x00, 0x80, 0x00, 0x00, 0x01, 'a'}, 256, true, 0x80000001u},
      {"long form of length 0", {0x00, 0x00, 0x00, 0x00, 0x00, 'a', 0}, 256, true, 0},
      {"not terminated", {0x04, 'a', 'b', 'c', 'd'}, 256, false, 4},
      {"stream ends inside the text", {0x09, 'a', 'b'}, 256, false, 9},
      {"stream ends inside the length", {0x00, 0x00}, 256, true, 0},
  };
  for (const bool viaReadString : {false, true}) {
    for (const Case& t : cases) {
      SCOPED_TRACE(std::string(t.name) + (viaReadString ? " (readString)" : ""));
      Connected c;
      ASSERT_TRUE(c.peer.valid());
      hearth::SocketArchive reader(4, hearth::SocketArchive::READING, &c.socket);
      c.peer.send(t.wire);
      // Closing the peer turns a read past the sent bytes into a short read instead of a wait.
      c.peer.close();
      char text[300];
      // The '#' fill shows whether the reader stored anything at all.
      std::memset(text, '#', sizeof text);
      if (viaReadString) {
        // The sentinel proves that readString sets the announced length even when it refuses the
        // string, and sets it to 0 when the length never arrived.
        uint32_t announced = 12345;
        reader.readString(text, t.capacity, &announced);
        EXPECT_EQ(announced, t.announced);
      } else {
        reader.serializeString(text, t.capacity);
      }
      EXPECT_FALSE(c.socket.isOpen());
      if (t.storesNothing) {
        EXPECT_EQ(text[0], '#');
      } else {
        // When some text was stored, a zero within the capacity still ends it.
        EXPECT_NE(std::memchr(text, 0, static_cast<size_t>(t.capacity)), nullptr) << "left unterminated";
      }
      // Every later read fails at once.
      uint8_t after = 7;
      reader.serializeU8(&after);
      // The failed archive sets the value to 0 instead of leaving the 7.
      EXPECT_EQ(after, 0);
      EXPECT_FALSE(c.socket.isOpen());
    }
  }
}

TEST(SocketArchive, ShortReadClosesTheSocket) {
  Connected c;
  hearth::SocketArchive reader(4, hearth::SocketArchive::READING, &c.socket);
  c.peer.send(Bytes{0x01, 0x02});
  c.peer.close();
  uint32_t value = 0;
  reader.serializeU32(&value);
  EXPECT_FALSE(c.socket.isOpen());
  hearth::byte byte = 0;
  EXPECT_EQ(c.socket.read(&byte, 1), 0);
}

TEST(AsyncWriteSocketArchive, OneWritePerMessage) {
  RecordingSocket socket;
  hearth::AsyncWriteSocketArchive writer(4, &socket);
  EXPECT_EQ(writer.isWriting(), 1);
  EXPECT_FALSE(writer.hasError());

  // An empty message writes nothing.
  writer.lock();
  writer.unlock();
  EXPECT_TRUE(socket.writes.empty());

  char text[] = "go somewhere";
  for (int i = 0; i < 3; ++i) {
    uint8_t type = 'c';
    writer.lock();
    writer.serializeU8(&type);
    writer.serializeString(text, 0);
    writer.unlock();
  }
  ASSERT_EQ(socket.writes.size(), 3u);
  // Each write is the type byte, the one-byte length prefix and the thirteen bytes of text and
  // terminator, 15 in all.
  for (const Bytes& write : socket.writes) EXPECT_EQ(write.size(), 1u + 1u + sizeof text);
}

TEST(AsyncWriteSocketArchive, ResetDropsAHalfBuiltMessage) {
  RecordingSocket socket;
  hearth::AsyncWriteSocketArchive writer(4, &socket);
  uint8_t type = 'm';
  int32_t x = 5;
  writer.lock();
  writer.serializeU8(&type);
  writer.serializeI32(&x);
  // reset discards what was serialized since lock, so the unlock that follows has nothing to send
  // and the next message starts from an empty buffer.
  writer.reset();
  writer.unlock();
  EXPECT_TRUE(socket.writes.empty());

  type = 'u';
  writer.lock();
  writer.serializeU8(&type);
  writer.unlock();
  ASSERT_EQ(socket.writes.size(), 1u);
  EXPECT_EQ(socket.writes[0], Bytes{'u'});
}

// Messages sent from several threads arrive whole, never mixed.
TEST(ArchiveThreads, MessagesFromTwoThreadsNeverInterleave) {
  Connected c;
  hearth::AsyncWriteSocketArchive writer(4, &c.socket);
  constexpr int kMessages = 200;
  auto sender = [&writer](uint8_t type) {
    for (int i = 0; i < kMessages; ++i) {
      // Multiplying by 0x01010101 repeats the type in all four bytes, so every byte of a message
      // equals its type byte.
      uint32_t fill = type * 0x01010101u;
      writer.lock();
      writer.serializeU8(&type);
      for (int j = 0; j < 64; ++j) writer.serializeU32(&fill);
      writer.unlock();
    }
  };
  std::thread a(sender, uint8_t{'a'});
  std::thread b(sender, uint8_t{'b'});
  // Each message is 1 type byte plus 64 four-byte values, 257 bytes in all. The peer drains them
  // before the joins, while both threads are still writing.
  const Bytes wire = c.peer.receive(2u * kMessages * 257u);
  a.join();
  b.join();
  ASSERT_EQ(wire.size(), 2u * kMessages * 257u);
  // Whole messages keep every 257-byte slice uniform; any interleaving would put a byte of the
  // other type inside a slice.
  for (size_t at = 0; at < wire.size(); at += 257) {
    for (size_t k = 1; k < 257; ++k) ASSERT_EQ(wire[at + k], wire[at]) << "message at " << at << " was mixed";
  }
}

}  // namespace
