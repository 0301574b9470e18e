#pragma once
// A blocking TCP socket: address lookup, a bounded connect with a retry count, a receive time-out, and
// reads and writes of exact lengths. Operations never throw: a failure leaves the error code set (and a
// failed read may leave the caller to close the socket); callers test isOpen and getErrorCode.
//
// Threads: one reader at a time (the session start, then the receive thread); writes are serialised by
// the writing archive's mutex. close may come from any thread, also while another thread reads or
// writes, and two threads may close at once. The descriptor and the error code are atomic for that.
// A closed descriptor is only shut down; its number is released at the next connect or at destruction,
// when no other thread uses the socket, so no thread ever reads, writes or closes a reused number.

#include <atomic>
#include <chrono>
#include <optional>

struct addrinfo;

namespace hearth {

using byte = unsigned char;

class Socket {
 public:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket();

  // Listens on any local IPv4 address at the port (backlog 5). The session client never calls it.
  virtual bool listen(int port);
  // Resolves host (IPv4 only) and connects, each attempt on a fresh socket and bounded by
  // CONNECT_TIMEOUT; retries = r allows r + 1 attempts, one second apart. Resets the error code on
  // success.
  virtual bool connect(const char* host, int port, bool blocking, int retries);
  // Reads exactly length bytes; returns length, or 0 on end of stream, time-out or error (the error
  // code tells which). With a receive time-out set, the whole read ends at one deadline.
  virtual int read(byte* buffer, int length);
  // Writes all length bytes; a failure only sets the error code. Never raises SIGPIPE. A write that
  // makes no progress for the send stall time-out fails with ETIMEDOUT and closes the socket: the
  // part-written message has put the stream out of step, and a peer that stopped reading must not
  // hold the sender for ever. Slow progress is no failure, however long the whole write takes.
  virtual void write(const byte* buffer, int length);
  // 0 means no time-out.
  virtual void setReceiveTimeout(unsigned microseconds);
  virtual bool isOpen() const;
  virtual bool isSslStarted();
  virtual int getSslError();
  // Shuts the descriptor down in both directions; a blocked read or write returns at once.
  virtual void close();

  // The system error number of the last failure (or a TLS layer code), 0 when there is none.
  int getErrorCode() const { return m_errorCode.load(); }

  // Takes over an already connected, blocking stream descriptor (one end of a socket pair), dropping
  // any descriptor it had, and leaves the socket as a successful connect does. The session client
  // never calls it; tests and fuzz targets feed a client through it.
  void adopt(int descriptor);

  // The bound on one TCP connect attempt, like the other session-start waits.
  static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{5000};
  // How long a write may wait for room without sending a byte, unless set otherwise.
  static constexpr std::chrono::milliseconds SEND_STALL_TIMEOUT{5000};
  // Sets that bound for this socket (tests shorten it).
  void setSendStallTimeout(std::chrono::milliseconds timeout) { m_sendStallTimeout.store(timeout); }

 protected:
  using Clock = std::chrono::steady_clock;
  // The end of a wait: none (wait for ever), or a point of the monotonic clock.
  using Deadline = std::optional<Clock::time_point>;

  // The monotonic clock that every deadline and wait of this socket reads. A test's socket may run it
  // ahead, to show what a long wait does without waiting that long.
  virtual Clock::time_point now() const { return Clock::now(); }
  // The open descriptor, or -1.
  int descriptor() const { return m_descriptor.load(); }
  void setErrorCode(int error) { m_errorCode.store(error); }
  // True while a non-zero receive time-out is in force.
  bool isReceiveTimeoutSet() const { return m_receiveTimeoutSet.load(); }
  // The deadline of a read that starts now: the receive time-out from now, or none.
  Deadline readDeadline() const;
  // Waits until the descriptor is ready for events (POLLIN, POLLOUT) or the deadline passes. Returns 0
  // when ready (also when the peer hung up or the socket failed: the next call tells), ETIMEDOUT when
  // the deadline passed, or the poll error number. Retries interrupted waits.
  int waitUntilReady(int descriptor, short events, const Deadline& deadline) const;
  // The end of a wait for room to send that starts now: the send stall time-out from now.
  Clock::time_point sendStallDeadline() const { return now() + m_sendStallTimeout.load(); }
  // Ends a write that made no progress until its stall deadline: the error code becomes ETIMEDOUT
  // and the descriptor is shut down (this class's close, whatever a derived class adds to it).
  void abandonStalledWrite();

 private:
  // Opens a fresh descriptor and connects it to the address within CONNECT_TIMEOUT; returns the
  // descriptor (blocking), or -1 with the error code set.
  int connectOnce(const addrinfo& address);
  // Closes the number of a descriptor that an earlier close shut down.
  void releaseRetiredDescriptor();

  std::atomic<int> m_descriptor{-1};
  // Shut down by close, not yet closed: released by connect or the destructor.
  std::atomic<int> m_retiredDescriptor{-1};
  std::atomic<int> m_errorCode{0};
  std::atomic<bool> m_receiveTimeoutSet{false};
  std::atomic<unsigned> m_receiveTimeoutMicroseconds{0};
  std::atomic<std::chrono::milliseconds> m_sendStallTimeout{SEND_STALL_TIMEOUT};
};

}  // namespace hearth
