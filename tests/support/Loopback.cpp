/*
 * Plays the far end of loopback TCP connections inside the test: bindLoopback makes the bound
 * socket that both the listener and the refusing port use, and waitReadable bounds each blocking
 * accept and read by a deadline.
 */
#include "tests/support/Loopback.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace farview::test {

namespace {

// Binds a fresh socket to 127.0.0.1 at an ephemeral port; returns the descriptor and sets port.
// Binds to `port` on 127.0.0.1 (0: an ephemeral one) and sets `port` to the port bound. A given port
// may be one whose earlier owner just closed it.
int bindLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd == -1) throw std::runtime_error("socket failed");
  const int reuse = 1;
  // Only a chosen port gets SO_REUSEADDR, so a port whose earlier connection still lingers can be
  // bound again; a zero port lets the kernel pick a free one.
  if (port != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind to loopback failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    // The time left is rounded down to milliseconds, so one is added: with 0.4 ms left the poll
    // still waits instead of returning at once and spinning.
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

LoopbackPeer& LoopbackPeer::operator=(LoopbackPeer&& other) noexcept {
  if (this != &other) {
    // Closing first releases this peer's own descriptor; the other is left at -1 so its destructor
    // closes nothing.
    close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

void LoopbackPeer::send(const Bytes& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; any error other than EINTR, or a zero
    // write, ends the loop with the rest unsent.
    const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

Bytes LoopbackPeer::receive(size_t n, std::chrono::milliseconds timeout) const {
  // One deadline covers all the reads, so the time-out bounds the whole call, not each read.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Bytes out;
  uint8_t chunk[4096];
  while (out.size() < n && waitReadable(m_fd, deadline)) {
    // Never asks for more than is still missing, so bytes past n stay in the socket: n = 10000
    // reads at most 4096, 4096, then 1808.
    const ssize_t got = ::recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

Bytes LoopbackPeer::receiveAll(std::chrono::milliseconds timeout) const {
  // The largest size_t as n is never reached, so only the peer closing or the deadline ends the
  // reads.
  return receive(static_cast<size_t>(-1), timeout);
}

void LoopbackPeer::close() {
  if (m_fd != -1) ::close(m_fd);
  m_fd = -1;
}

LoopbackListener::LoopbackListener(int port) : m_port(port) {
  ignoreSigpipe();
  m_fd = bindLoopback(m_port);
  if (::listen(m_fd, 16) != 0) {
    ::close(m_fd);
    throw std::runtime_error("listen failed");
  }
}

LoopbackListener::~LoopbackListener() { ::close(m_fd); }

LoopbackPeer LoopbackListener::accept(std::chrono::milliseconds timeout) {
  if (!waitReadable(m_fd, std::chrono::steady_clock::now() + timeout)) return LoopbackPeer();
  return LoopbackPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

RefusingPort::RefusingPort() { m_fd = bindLoopback(m_port); }

RefusingPort::~RefusingPort() { ::close(m_fd); }

void RefusingPort::listen() { ::listen(m_fd, 16); }

int closedLoopbackPort() {
  // The listener closes when it goes out of scope, leaving its port with nothing listening.
  LoopbackListener listener;
  return listener.port();
}

}  // namespace farview::test
