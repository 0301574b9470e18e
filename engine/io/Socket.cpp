/*
 * Wraps one POSIX TCP descriptor kept in an atomic, so a close from another thread can take it
 * while a read or write runs. listen, connect and adopt first close and release any earlier
 * descriptor, then store the new one only once it is set up. close shuts the descriptor down and
 * parks its number in the retired slot, and releaseRetiredDescriptor closes that number later.
 * Reads and writes bound their waits through waitUntilReady with deadlines read from now(), and
 * report failures only through the error code.
 */
#include "engine/io/Socket.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hearth {

namespace {

// Returns true without calling F_SETFL when the flag already matches; returns false, with errno
// set, when either fcntl fails.
bool setNonBlocking(int descriptor, bool nonBlocking) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags == -1) return false;
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || ::fcntl(descriptor, F_SETFL, wanted) == 0;
}

}  // namespace

Socket::~Socket() {
  close();
  releaseRetiredDescriptor();
}

bool Socket::listen(int port) {
  close();
  releaseRetiredDescriptor();
  // Checked after the close, so a bad port still leaves the socket closed.
  if (port < 0 || port > 65535) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) {
    setErrorCode(errno);
    return false;
  }
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The three calls run in order and stop at the first failure, whose errno is recorded before the
  // descriptor is closed.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0) {
    setErrorCode(errno);
    ::close(fd);
    return false;
  }
  // Stored only after listen succeeds, so isOpen stays false on every failure path.
  m_descriptor.store(fd);
  return true;
}

bool Socket::connect(const char* host, int port, bool blocking, int retries) {
  close();
  releaseRetiredDescriptor();

  char service[256];
  // The port goes to getaddrinfo as a decimal service name.
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A lookup failure prints to standard error but leaves the error code as it was.
  if (host == nullptr || ::getaddrinfo(host, service, &hints, &found) != 0 || found == nullptr) {
    std::fprintf(stderr, "Unknown host %s.\n", host != nullptr ? host : "");
    return false;
  }
  // Freed on every path below.
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);

  int fd = -1;
  // Example: retries = 2 makes attempts 0, 1 and 2 and sleeps only after the first two failures; a
  // negative retries still makes one attempt.
  for (int attempt = 0;; ++attempt) {
    fd = connectOnce(*found);
    if (fd != -1 || attempt >= retries) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (fd == -1) return false;

  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!blocking) setNonBlocking(fd, true);
  m_descriptor.store(fd);
  // Clears the error code left by failed earlier attempts.
  setErrorCode(0);
  return true;
}

int Socket::connectOnce(const addrinfo& address) {
  // A fresh socket for every attempt: a socket whose connect failed may not be connected again.
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd == -1) {
    setErrorCode(errno);
    return -1;
  }
  int error = 0;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      // The connect goes on in the background; wait for its outcome, at most CONNECT_TIMEOUT.
      error = waitUntilReady(fd, POLLOUT, now() + CONNECT_TIMEOUT);
      // A failed connect also makes the descriptor writable, so SO_ERROR tells success from
      // failure.
      if (error == 0) {
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
  }
  // The descriptor was non-blocking only for the bounded connect, and connectOnce hands back a
  // blocking one.
  if (error == 0 && !setNonBlocking(fd, false)) error = errno;
  if (error != 0) {
    setErrorCode(error);
    ::close(fd);
    return -1;
  }
  return fd;
}

int Socket::read(byte* buffer, int length) {
  const int fd = descriptor();
  if (fd == -1 || length < 1) return 0;
  const Deadline deadline = readDeadline();
  int done = 0;
  while (done < length) {
    // Polling before recv keeps a blocking recv from waiting past the deadline, because
    // SO_RCVTIMEO restarts its wait at every call.
    if (deadline) {
      const int waited = waitUntilReady(fd, POLLIN, deadline);
      if (waited != 0) {
        setErrorCode(waited);
        return 0;
      }
    }
    const ssize_t count = ::recv(fd, buffer + done, static_cast<size_t>(length - done), 0);
    if (count > 0) {
      done += static_cast<int>(count);
      continue;
    }
    // Bytes already read are dropped: a peer closing mid-message yields 0, not a partial count.
    if (count == 0) return 0;  // end of stream
    const int error = errno;
    if (error == EINTR) continue;
    // With a time-out set, these errors mean the time-out fired, not that a non-blocking socket is
    // empty.
    if (isReceiveTimeoutSet() && (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT)) {
      setErrorCode(error);
      return 0;
    }
    // The count may be 0 or any number below length, so a caller comparing it with length sees a
    // short read.
    if (error == EAGAIN || error == EWOULDBLOCK) return done;  // non-blocking, nothing more yet
    setErrorCode(error);
    return 0;
  }
  return length;
}

void Socket::write(const byte* buffer, int length) {
  const int fd = descriptor();
  if (fd == -1 || length < 1) return;
  int done = 0;
  // Set when a send finds no room, cleared by every byte sent: the bound is on a stall, not on the
  // whole write (a file message may take long on a slow link).
  Deadline stall;
  while (done < length) {
    const ssize_t count =
        ::send(fd, buffer + done, static_cast<size_t>(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      done += static_cast<int>(count);
      stall.reset();
      continue;
    }
    // A send of zero bytes is handled like a full buffer.
    const int error = count == 0 ? EAGAIN : errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // Example: with a 5000 ms bound, no room at 0 s and some bytes sent at 3 s, the stall is
      // reset and the next one may again wait 5 s.
      if (!stall) stall = sendStallDeadline();
      const int waited = waitUntilReady(fd, POLLOUT, stall);
      if (waited == 0) continue;
      if (waited == ETIMEDOUT) {
        abandonStalledWrite();
      } else {
        setErrorCode(waited);
      }
      return;
    }
    setErrorCode(error);
    return;
  }
}

void Socket::abandonStalledWrite() {
  setErrorCode(ETIMEDOUT);
  // Only the descriptor: a derived socket's close may wait for the write in progress, which is ours.
  Socket::close();
}

void Socket::setReceiveTimeout(unsigned microseconds) {
  const int fd = descriptor();
  if (fd == -1) return;
  timeval timeout{};
  // Example: 2500000 microseconds become 2 seconds and 500000 microseconds.
  timeout.tv_sec = static_cast<time_t>(microseconds / 1000000u);
  timeout.tv_usec = static_cast<suseconds_t>(microseconds % 1000000u);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    const int error = errno;
    std::perror("setsockopt not set");
    setErrorCode(error);
  }
  // Stored even when setsockopt fails, so read still bounds itself with its own deadline.
  m_receiveTimeoutMicroseconds.store(microseconds);
  m_receiveTimeoutSet.store(microseconds != 0);
}

void Socket::adopt(int descriptor) {
  close();
  releaseRetiredDescriptor();
  // Used as given: no socket options are set and its blocking mode is not changed.
  m_descriptor.store(descriptor);
  setErrorCode(0);
}

bool Socket::isOpen() const { return descriptor() != -1; }

bool Socket::isSslStarted() { return false; }

int Socket::getSslError() { return 0; }

void Socket::close() {
  // Only the thread that takes the descriptor out shuts it down, so two closes never meet.
  const int fd = m_descriptor.exchange(-1);
  if (fd == -1) return;
  ::shutdown(fd, SHUT_RDWR);
  // Only one retired number is kept; a second close before a release closes the earlier one at
  // once.
  const int older = m_retiredDescriptor.exchange(fd);
  if (older != -1) ::close(older);
}

void Socket::releaseRetiredDescriptor() {
  const int fd = m_retiredDescriptor.exchange(-1);
  if (fd != -1) ::close(fd);
}

Socket::Deadline Socket::readDeadline() const {
  if (!isReceiveTimeoutSet()) return std::nullopt;
  return now() + std::chrono::microseconds(m_receiveTimeoutMicroseconds.load());
}

int Socket::waitUntilReady(int descriptor, short events, const Deadline& deadline) const {
  pollfd entry{descriptor, events, 0};
  for (;;) {
    int timeoutMs = -1;
    if (deadline) {
      const auto left = *deadline - now();
      if (left <= Clock::duration::zero()) return ETIMEDOUT;
      // Rounds up, so 1.2 ms left waits 2 ms and the loop does not spin on a zero time-out.
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready > 0) return 0;
    // errno is read straight after poll, before any other call can change it.
    if (ready < 0 && errno != EINTR) return errno;
    // Time-out (checked against the deadline above) or interruption: wait again.
  }
}

}  // namespace hearth
