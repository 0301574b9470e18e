#pragma once
// The far end of a loopback TCP connection, played in-process by a test: a listener on 127.0.0.1 at
// an ephemeral port, and the accepted descriptor with exact reads and writes.
// Threads: each object is used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace farview::test {

using Bytes = std::vector<uint8_t>;

// Tests ignore SIGPIPE, as the application does; safe to call many times.
void ignoreSigpipe();

// One accepted connection; closes it when destroyed.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int descriptor = -1) : m_fd(descriptor) {}
  LoopbackPeer(LoopbackPeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  LoopbackPeer& operator=(LoopbackPeer&& other) noexcept;
  ~LoopbackPeer() { close(); }

  bool valid() const { return m_fd != -1; }
  // The accepted descriptor, for socket options a test sets.
  int descriptor() const { return m_fd; }
  void send(const Bytes& bytes) const;
  void send(const std::string& text) const { send(Bytes(text.begin(), text.end())); }
  // Reads exactly n bytes, or fewer when the connection ends or the time-out passes.
  Bytes receive(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Reads until the other end closes (or the time-out passes).
  Bytes receiveAll(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void close();

 private:
  int m_fd;
};

class LoopbackListener {
 public:
  // On an ephemeral port, or on `port` (which another socket may just have left).
  explicit LoopbackListener(int port = 0);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  int port() const { return m_port; }
  // Waits for the next connection (at most the time-out); an invalid peer when none came.
  LoopbackPeer accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int m_fd = -1;
  int m_port = 0;
};

// A port of 127.0.0.1 on which nothing listens (a listener's, just left).
int closedLoopbackPort();

// A socket of type S (a hearth::Socket) connected to a peer that the test plays; peer is invalid when
// the connect failed.
template <typename S>
struct ConnectedPair {
  explicit ConnectedPair(bool blocking = true) {
    if (socket.connect("127.0.0.1", listener.port(), blocking, 0)) peer = listener.accept();
  }
  LoopbackListener listener;
  S socket;
  LoopbackPeer peer;
};

// A port on 127.0.0.1 that refuses connections while the object lives (bound, never listening).
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();
  int port() const { return m_port; }
  // Starts accepting connections (they are never accepted by the test, only queued).
  void listen();

 private:
  int m_fd = -1;
  int m_port = 0;
};

}  // namespace farview::test
