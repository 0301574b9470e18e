#pragma once
// What a fuzz target hands the session client as the server's bytes: one input written whole into a
// socket pair whose writing end is then shut, so the client reads it and then the end of the stream.
// Answers the client sends go back to the writing end, which the target closes unread.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace farview::fuzz {

// The largest input a target takes: larger ones add nothing but time, and the input and the client's
// answers must fit the pair's buffers, since one thread writes everything before the client reads.
constexpr size_t LARGEST_SERVER_INPUT = 64 * 1024;

struct ServerBytes {
  int clientEnd = -1;  // for the client's socket to adopt (it closes it)
  int serverEnd = -1;  // closed by the destructor

  ServerBytes(const uint8_t* data, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    constexpr int PAIR_BUFFER = 1 << 20;
    for (int end : pair) {
      ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &PAIR_BUFFER, sizeof PAIR_BUFFER);
      ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &PAIR_BUFFER, sizeof PAIR_BUFFER);
    }
    for (size_t sent = 0; sent < size;) {
      const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      sent += static_cast<size_t>(n);
    }
    ::shutdown(pair[1], SHUT_WR);
    clientEnd = pair[0];
    serverEnd = pair[1];
  }
  ~ServerBytes() { ::close(serverEnd); }
  ServerBytes(const ServerBytes&) = delete;
  ServerBytes& operator=(const ServerBytes&) = delete;
};

}  // namespace farview::fuzz
