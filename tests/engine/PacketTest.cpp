/*
 * Drives Packet::serialize with real bytes. A Stream writes a server's wire bytes into one end of
 * a Unix socket pair and half-closes it, and the SocketArchive on the other end feeds the packet.
 * Buffer is the owner the packet calls through realloc when a payload is longer than the length it
 * was given, so tests can count growths and make one fail. The cases cover field order per
 * protocol version, keep-alives, growth to an exact length, and refused lengths that leave the
 * rest of the stream unread.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/io/Socket.h"
#include "engine/io/SocketArchive.h"
#include "engine/session/Packet.h"
#include "engine/session/Reallocator.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer owner that grows as the session client does, or refuses to.
class Buffer final : public hearth::Reallocator {
 public:
  // Starts with 64 bytes from malloc, matching m_capacity's starting value; grows decides whether
  // realloc returns memory or null.
  explicit Buffer(bool grows) : m_grows(grows), m_data(static_cast<unsigned char*>(std::malloc(64))) {}
  ~Buffer() { std::free(m_data); }
  // Frees the old block and allocates newSize without copying, which works because the growth test
  // reads its payload after the growth. The check confirms the packet passes back the block Buffer
  // gave it. A failure leaves m_data null and capacity 0, and every call, failed or not, is
  // counted.
  unsigned char* realloc(unsigned char* buffer, uint32_t, uint32_t newSize) override {
    EXPECT_EQ(buffer, m_data);
    std::free(m_data);
    m_data = m_grows ? static_cast<unsigned char*>(std::malloc(newSize)) : nullptr;
    m_capacity = m_data != nullptr ? newSize : 0;
    ++m_grown;
    return m_data;
  }
  // Gives a packet over the current block with payloadLength set to the capacity, which is what a
  // payload length is measured against before asking to grow; after reading, the field holds the
  // payload's own length.
  Packet packet() {
    Packet p;
    p.payload = m_data;
    p.payloadLength = m_capacity;
    p.owner = this;
    return p;
  }
  uint32_t capacity() const { return m_capacity; }
  int grown() const { return m_grown; }

 private:
  bool m_grows;
  unsigned char* m_data;
  uint32_t m_capacity = 64;
  int m_grown = 0;
};

// Server bytes on one end of a socket pair; the archive reads the other end.
class Stream {
 public:
  // m_socket is declared before m_archive, so the archive is given the address of a socket that is
  // already constructed.
  explicit Stream(const Bytes& bytes, int version = 4) : m_archive(version, hearth::SocketArchive::READING, &m_socket) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    m_socket.adopt(pair[0]);
    m_peer = pair[1];
    // All bytes are written before any read, and shutting the write side makes a read past them
    // see end of stream instead of blocking.
    EXPECT_EQ(::write(m_peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::shutdown(m_peer, SHUT_WR);
  }
  ~Stream() { ::close(m_peer); }
  hearth::SocketArchive& archive() { return m_archive; }
  hearth::Socket& socket() { return m_socket; }

 private:
  hearth::Socket m_socket;
  hearth::SocketArchive m_archive;
  int m_peer = -1;
};

TEST(Packet, PictureFieldsInProtocolOrder) {
  const Bytes wire = {0x01,                    // key picture
                      0xFF, 0xFF, 0xFF, 0xFE,  // top window -2
                      0xFF, 0x9C,              // source x -100
                      0x00, 0x20,              // source y 32
                      0x04, 0x00,              // source width 1024
                      0x03, 0x00,              // source height 768
                      0x02, 0x80,              // destination width 640
                      0x01, 0xE0,              // destination height 480
                      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                      0x00, 0x00, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
  Stream stream(wire);
  Buffer buffer(true);
  Packet packet = buffer.packet();
  // The default protocol version 4 reads destination width and height after the source rectangle,
  // in the order listed above.
  ASSERT_TRUE(packet.serialize(stream.archive()));
  EXPECT_EQ(stream.socket().getErrorCode(), 0);
  EXPECT_EQ(packet.type, Packet::KEY_PICTURE);
  EXPECT_EQ(packet.topWindow, -2);
  EXPECT_EQ(packet.sourceX, -100);
  EXPECT_EQ(packet.sourceY, 32);
  EXPECT_EQ(packet.sourceWidth, 1024);
  EXPECT_EQ(packet.sourceHeight, 768);
  EXPECT_EQ(packet.destinationWidth, 640);
  EXPECT_EQ(packet.destinationHeight, 480);
  EXPECT_EQ(packet.serverTimestamp, 0x0102030405060708u);
  EXPECT_EQ(Bytes(packet.payload, packet.payload + packet.payloadLength), (Bytes{0xAA, 0xBB, 0xCC}));
  // The 3-byte payload fits in the 64 starting bytes, so the owner is never asked to grow.
  EXPECT_EQ(buffer.grown(), 0);
}

TEST(Packet, OlderProtocolsHaveNoDestinationSize) {
  const Bytes wire = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x01, 0x00, 0x00, 0xC0,
                      0, 0, 0, 0, 0, 0, 0, 0x09, 0x00, 0x00, 0x00, 0x01, 0x77};
  // Version 3 has no destination sizes, so the timestamp follows the source height directly and
  // destinationWidth stays 0.
  Stream stream(wire, 3);
  Buffer buffer(true);
  Packet packet = buffer.packet();
  ASSERT_TRUE(packet.serialize(stream.archive()));
  EXPECT_EQ(packet.type, Packet::PICTURE);
  EXPECT_EQ(packet.topWindow, 1);
  EXPECT_EQ(packet.sourceX, 16);
  EXPECT_EQ(packet.sourceY, 32);
  EXPECT_EQ(packet.sourceWidth, 256);
  EXPECT_EQ(packet.sourceHeight, 192);
  EXPECT_EQ(packet.destinationWidth, 0);
  EXPECT_EQ(packet.serverTimestamp, 9u);
  EXPECT_EQ(packet.payloadLength, 1u);
  EXPECT_EQ(packet.payload[0], 0x77);
}

TEST(Packet, KeepAliveCarriesOnlyItsTimestamp) {
  Stream stream({0x07, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00});
  Buffer buffer(true);
  // Both packets are built over the same owner block; the second packet() call sets payloadLength
  // back to the capacity.
  Packet first = buffer.packet();
  ASSERT_TRUE(first.serialize(stream.archive()));
  EXPECT_EQ(first.type, Packet::KEEP_ALIVE);
  EXPECT_EQ(first.serverTimestamp, 256u);
  // The next message starts right after the timestamp: a server message with no payload.
  Packet second = buffer.packet();
  ASSERT_TRUE(second.serialize(stream.archive()));
  EXPECT_EQ(second.type, Packet::SERVER_MESSAGE);
  EXPECT_EQ(second.payloadLength, 0u);
}

TEST(Packet, PayloadAboveTheCapacityGrowsTheBufferToExactlyItsLength) {
  Bytes wire = {0x06, 0x00, 0x00, 0x00, 0x64};
  for (int i = 0; i < 100; ++i) wire.push_back(static_cast<uint8_t>(i));
  Stream stream(wire);
  Buffer buffer(true);
  Packet packet = buffer.packet();
  ASSERT_TRUE(packet.serialize(stream.archive()));
  // 100 bytes exceed the 64-byte start, so realloc runs once and asks for exactly 100.
  EXPECT_EQ(buffer.grown(), 1);
  EXPECT_EQ(buffer.capacity(), 100u);
  EXPECT_EQ(packet.payloadLength, 100u);
  EXPECT_EQ(packet.payload[99], 99);
}

TEST(Packet, RefusedPayloadReadsNothingOfIt) {
  struct Case {
    const char* name;
    Bytes wire;
    bool grows;
    int grown;
  };
  // The first two lengths are rejected before the owner is asked, so grown stays 0; the third asks
  // the owner once and gets null.
  const Case cases[] = {
      {"above the bound", {0x03, 0x02, 0x00, 0x00, 0x01, 0x5A}, true, 0},
      {"beyond an int", {0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A}, true, 0},
      {"buffer cannot grow", {0x06, 0x00, 0x00, 0x01, 0x00, 0x5A}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream stream(c.wire);
    Buffer buffer(c.grows);
    Packet packet = buffer.packet();
    EXPECT_FALSE(packet.serialize(stream.archive()));
    EXPECT_EQ(buffer.grown(), c.grown);
    // The byte after the length is still unread.
    uint8_t next = 0;
    // Reading from the same archive shows that serialize consumed the length but none of the
    // payload.
    stream.archive().serializeU8(&next);
    EXPECT_EQ(next, 0x5A);
  }
}

}  // namespace
