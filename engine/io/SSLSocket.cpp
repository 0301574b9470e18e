#include "engine/io/SSLSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/io/TlsClientContext.h"

namespace hearth {

namespace {

bool isAddressLiteral(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The host check for a server reached by address (the SSL object's app data): its certificate must
// name that address, as an IP address name, or exactly (no wildcards) as a DNS name or, when it has
// no DNS names, as its common name.
int verifyAddress(int preverified, X509_STORE_CTX* store) {
  if (preverified != 1 || X509_STORE_CTX_get_error_depth(store) != 0) return preverified;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const char* address = ssl != nullptr ? static_cast<const char*>(SSL_get_app_data(ssl)) : nullptr;
  X509* certificate = X509_STORE_CTX_get_current_cert(store);
  if (address != nullptr && certificate != nullptr &&
      (X509_check_ip_asc(certificate, address, 0) == 1 ||
       X509_check_host(certificate, address, 0, X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1)) {
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_IP_ADDRESS_MISMATCH);
  return 0;
}

// The record BIO answers only a flush (the records already went or wait in order).
long controlRecords(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Empties this thread's queue of the library's errors, which SSL_get_error reads, before a read or
// write. Usually it is empty already, and looking costs less than clearing all its slots.
void clearErrorQueue() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

// The reason of the library's first queued error, or an empty text.
const char* queuedReason() {
  const char* reason = ERR_reason_error_string(ERR_peek_error());
  return reason != nullptr ? reason : "";
}

}  // namespace

BIO_METHOD* SSLSocket::recordMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "farview records");
    if (m != nullptr && (BIO_meth_set_write(m, writeRecords) != 1 || BIO_meth_set_ctrl(m, controlRecords) != 1)) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

int SSLSocket::writeRecords(BIO* bio, const char* data, int length) {
  if (length <= 0) return 0;
  static_cast<SSLSocket*>(BIO_get_data(bio))->takeRecordsLocked(reinterpret_cast<const byte*>(data),
                                                                 static_cast<size_t>(length));
  return length;
}

// The TLS context and the trust stores are the process's (TlsClientContext), made when a session
// first needs them: a socket that never starts TLS costs nothing of them.
SSLSocket::SSLSocket() = default;

SSLSocket::~SSLSocket() {
  Socket::close();
  {
    std::lock_guard lock(m_stateMutex);
    freeSslLocked();
    X509_STORE_free(m_caStore);
  }
}

bool SSLSocket::connect(const char* host, int port, bool blocking, int retries) {
  {
    std::lock_guard lock(m_stateMutex);
    m_host = host != nullptr ? host : "";
  }
  return Socket::connect(host, port, blocking, retries);
}

bool SSLSocket::setCaFile(const char* path) {
  X509_STORE* store = TlsClientContext::storeWithCaFile(path);
  if (store == nullptr) {
    std::fprintf(stderr, "ssl CA file not loaded %s\n", path != nullptr ? path : "");
    return false;
  }
  std::lock_guard lock(m_stateMutex);
  X509_STORE_free(m_caStore);
  m_caStore = store;
  return true;
}

int SSLSocket::read(byte* buffer, int length) {
  std::lock_guard readLock(m_readMutex);
  // m_started changes only with m_readMutex held too.
  if (!m_started) return Socket::read(buffer, length);
  const int fd = descriptor();
  if (fd == -1 || length < 1) return 0;
  return readTls(fd, buffer, length);
}

void SSLSocket::write(const byte* buffer, int length) {
  std::lock_guard writeLock(m_writeMutex);
  // m_started changes only with m_writeMutex held too.
  if (!m_started) {
    Socket::write(buffer, length);
    return;
  }
  const int fd = descriptor();
  if (fd == -1 || length < 1) return;
  writeTls(fd, buffer, length);
}

bool SSLSocket::isSslStarted() {
  std::lock_guard lock(m_stateMutex);
  return m_started;
}

int SSLSocket::getSslError() {
  std::lock_guard lock(m_stateMutex);
  return m_lastSslError;
}

void SSLSocket::close() {
  // The shutdown ends a read parked in poll and a write waiting on a full socket; stopSsl then waits
  // for both to leave before it frees the TLS object. The descriptor's number stays reserved until
  // the next connect or the destructor (Socket), so no late call reaches a reused number.
  Socket::close();
  stopSsl();
}

void SSLSocket::stopSsl() {
  std::lock_guard readLock(m_readMutex);
  std::lock_guard writeLock(m_writeMutex);
  std::lock_guard lock(m_stateMutex);
  freeSslLocked();
}

void SSLSocket::freeSslLocked() {
  // SSL_free sends nothing: no closing alert, and records not yet sent are dropped.
  SSL_free(m_ssl);
  m_ssl = nullptr;
  m_started = false;
  m_outgoing.clear();
  m_outgoingSent = 0;
}

bool SSLSocket::startSsl() {
  std::lock_guard readLock(m_readMutex);
  std::lock_guard writeLock(m_writeMutex);
  const int fd = descriptor();
  // Made (the trust store loaded) by the first session of the process that starts TLS, outside the
  // socket's own locks.
  SSL_CTX* context = TlsClientContext::shared();
  bool ready = false;
  {
    std::lock_guard lock(m_stateMutex);
    if (m_started) return true;
    freeSslLocked();
    m_sendError = 0;
    ready = fd != -1 && context != nullptr && !m_host.empty() && setUpLocked(context, fd);
    if (!ready) {
      std::fputs(fd == -1 ? "SSL_connect() on a closed socket.\n" : "SSL_connect() not possible.\n", stderr);
      m_lastSslError = SSL_ERROR_SSL;
      ERR_clear_error();
      freeSslLocked();
    }
  }
  if (ready) {
    const Failure failure = handshake(fd, readDeadline().value_or(now() + HANDSHAKE_TIMEOUT));
    std::lock_guard lock(m_stateMutex);
    if (failure.sslError == SSL_ERROR_NONE) {
      m_started = true;
      return true;
    }
    startFailedLocked(failure);
  }
  Socket::close();
  return false;
}

SSLSocket::Failure SSLSocket::handshake(int fd, const Clock::time_point& deadline) {
  for (;;) {
    int result = 0;
    int sslError = SSL_ERROR_NONE;
    int flushed = 0;
    {
      std::lock_guard lock(m_stateMutex);
      ERR_clear_error();
      result = SSL_connect(m_ssl);
      if (result != 1) sslError = SSL_get_error(m_ssl, result);
      flushed = flushLocked();
    }
    if (flushed != 0 && flushed != EAGAIN) return {SSL_ERROR_SYSCALL, flushed};
    if (result == 1) {
      // The last flight (the client's Finished) leaves before the start counts as done.
      while (flushed == EAGAIN) {
        const int waited = waitUntilReady(fd, POLLOUT, deadline);
        if (waited != 0) return {waited == ETIMEDOUT ? SSL_ERROR_WANT_WRITE : SSL_ERROR_SYSCALL, waited};
        std::lock_guard lock(m_stateMutex);
        flushed = flushLocked();
      }
      if (flushed != 0) return {SSL_ERROR_SYSCALL, flushed};
      std::lock_guard lock(m_stateMutex);
      const bool verified = SSL_get_verify_result(m_ssl) == X509_V_OK && SSL_get0_peer_certificate(m_ssl) != nullptr;
      return {verified ? SSL_ERROR_NONE : SSL_ERROR_SSL, 0};
    }
    if (sslError != SSL_ERROR_WANT_READ) return {sslError, 0};
    const int received = receiveInto(fd, deadline, flushed == EAGAIN);
    if (received != 0) return {received == ETIMEDOUT ? SSL_ERROR_WANT_READ : SSL_ERROR_SYSCALL, received};
  }
}

void SSLSocket::startFailedLocked(const Failure& failure) {
  const long verified = SSL_get_verify_result(m_ssl);
  if (verified != X509_V_OK) {
    m_lastSslError = static_cast<int>(verified);
    std::fprintf(stderr, "SSL_connect() certificate refused: %s.\n", X509_verify_cert_error_string(verified));
  } else {
    m_lastSslError = failure.sslError;
    if (failure.systemError == ETIMEDOUT) {
      std::fputs("SSL_connect() timed out.\n", stderr);
    } else if (failure.sslError == SSL_ERROR_SYSCALL) {
      std::fprintf(stderr, "SSL_connect() I/O error %d.\n", failure.systemError);
    } else if (failure.sslError == SSL_ERROR_SSL) {
      std::fprintf(stderr, "SSL_connect() protocol error %s.\n", queuedReason());
    } else {
      std::fputs("SSL_connect() error.\n", stderr);
    }
  }
  ERR_clear_error();
  freeSslLocked();
}

bool SSLSocket::setUpLocked(ssl_ctx_st* context, int fd) {
  m_ssl = SSL_new(context);
  if (m_ssl == nullptr) return false;
  // A CA file given to this socket: its chain is verified against that file's trust store instead of
  // the context's default one.
  if (m_caStore != nullptr && SSL_set1_verify_cert_store(m_ssl, m_caStore) != 1) return false;
  // The TLS object reads a memory buffer that this socket fills from the descriptor, and hands its
  // records to takeRecordsLocked; neither ever waits, and this socket waits in poll without holding
  // m_stateMutex.
  BIO_METHOD* const method = recordMethod();
  BIO* incoming = BIO_new(BIO_s_mem());
  BIO* outgoing = method != nullptr ? BIO_new(method) : nullptr;
  if (incoming == nullptr || outgoing == nullptr) {
    BIO_free(incoming);
    BIO_free(outgoing);
    return false;
  }
  BIO_set_data(outgoing, this);
  BIO_set_init(outgoing, 1);
  SSL_set_bio(m_ssl, incoming, outgoing);
  m_wire = fd;
  SSL_set_mode(m_ssl, SSL_MODE_AUTO_RETRY);
  SSL_set_connect_state(m_ssl);

  m_peerName = m_host;
  if (isAddressLiteral(m_peerName)) {
    // No SNI for an address; the callback matches the address (m_peerName lives as long as m_ssl).
    SSL_set_app_data(m_ssl, m_peerName.data());
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, verifyAddress);
    return true;
  }
  SSL_set_verify(m_ssl, SSL_VERIFY_PEER, nullptr);
  SSL_set_hostflags(m_ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return SSL_set1_host(m_ssl, m_peerName.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl, m_peerName.c_str()) == 1;
}

int SSLSocket::readTls(int fd, byte* buffer, int length) {
  const Deadline deadline = readDeadline();
  int done = 0;
  while (done < length) {
    int result = 0;
    int sslError = SSL_ERROR_NONE;
    int flushed = 0;
    {
      std::lock_guard lock(m_stateMutex);
      clearErrorQueue();
      result = SSL_read(m_ssl, buffer + done, length - done);
      if (result <= 0) sslError = SSL_get_error(m_ssl, result);
      // What the read made the library send (a key update, an alert) leaves now, or while we wait.
      flushed = flushLocked();
    }
    if (result > 0) {
      done += result;
      continue;
    }
    if (sslError != SSL_ERROR_WANT_READ) return readFailed(sslError, 0);
    const int received = receiveInto(fd, deadline, flushed == EAGAIN);
    if (received == ETIMEDOUT) return readFailed(SSL_ERROR_WANT_READ, 0);
    if (received == ECONNABORTED) {
      // Our own close ended the read: the expected end of the stream, not worth a line.
      std::lock_guard lock(m_stateMutex);
      m_lastSslError = SSL_ERROR_SYSCALL;
      setErrorCode(1);
      return -1;
    }
    if (received != 0) return readFailed(SSL_ERROR_SYSCALL, received);
  }
  return length;
}

void SSLSocket::writeTls(int fd, const byte* buffer, int length) {
  int result = 0;
  int sslError = SSL_ERROR_NONE;
  int flushed = 0;
  {
    std::lock_guard lock(m_stateMutex);
    clearErrorQueue();
    // The whole message is sealed at once, and its records leave in order: now, or kept for later.
    result = SSL_write(m_ssl, buffer, length);
    if (result <= 0) sslError = SSL_get_error(m_ssl, result);
    flushed = flushLocked();
  }
  if (result <= 0) {
    writeFailed(sslError, 0);
    return;
  }
  // The socket is full: wait until it drains. close ends this wait at once. The bound is on a stall,
  // not on the whole write: every byte that leaves starts it again, also one that a read flushed.
  Deadline stall;
  uint64_t sentWhenStalled = 0;
  while (flushed == EAGAIN) {
    const uint64_t sent = bytesSent();
    if (!stall || sent != sentWhenStalled) {
      stall = sendStallDeadline();
      sentWhenStalled = sent;
    }
    const int waited = waitUntilReady(fd, POLLOUT, stall);
    if (waited == ETIMEDOUT && bytesSent() == sentWhenStalled) {
      // The part-written message has put the stream out of step: nothing may follow it.
      writeFailed(SSL_ERROR_SYSCALL, ETIMEDOUT);
      Socket::close();
      return;
    }
    if (waited != 0 && waited != ETIMEDOUT) {
      writeFailed(SSL_ERROR_SYSCALL, waited);
      return;
    }
    std::lock_guard lock(m_stateMutex);
    flushed = flushLocked();
  }
  if (flushed != 0) writeFailed(SSL_ERROR_SYSCALL, flushed);
}

int SSLSocket::receiveInto(int fd, const Deadline& deadline, bool outputPending) {
  const int waited = waitUntilReady(fd, outputPending ? POLLIN | POLLOUT : POLLIN, deadline);
  if (waited != 0) return waited;
  for (;;) {
    const ssize_t count = ::recv(fd, m_receiveBuffer.data(), m_receiveBuffer.size(), MSG_DONTWAIT);
    if (count > 0) {
      std::lock_guard lock(m_stateMutex);
      BIO_write(SSL_get_rbio(m_ssl), m_receiveBuffer.data(), static_cast<int>(count));
      return 0;
    }
    const int error = count == 0 ? 0 : errno;
    if (error == EINTR) continue;
    // Woken to send, or nothing after all: the caller's next round sends and waits again.
    if (error == EAGAIN || error == EWOULDBLOCK) return 0;
    // This socket was closed: its shutdown ended the wait.
    if (descriptor() == -1) return ECONNABORTED;
    if (count == 0) {
      // The end of the stream: the TLS object tells whether the server closed in order.
      std::lock_guard lock(m_stateMutex);
      BIO_set_mem_eof_return(SSL_get_rbio(m_ssl), 0);
      return 0;
    }
    return error;
  }
}

void SSLSocket::takeRecordsLocked(const byte* data, size_t length) {
  if (m_sendError != 0) return;
  size_t sent = 0;
  // Straight to the socket when no older record waits; what it does not take waits, in order.
  if (m_outgoingSent == m_outgoing.size() && sendLocked(data, length, &sent) != EAGAIN) return;
  m_outgoing.insert(m_outgoing.end(), data + sent, data + length);
}

int SSLSocket::flushLocked() {
  if (m_sendError != 0) return m_sendError;
  const int result = sendLocked(m_outgoing.data(), m_outgoing.size(), &m_outgoingSent);
  if (result != EAGAIN) {
    m_outgoing.clear();
    m_outgoingSent = 0;
  }
  return result;
}

int SSLSocket::sendLocked(const byte* data, size_t length, size_t* sent) {
  while (*sent < length) {
    const ssize_t count = ::send(m_wire, data + *sent, length - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count > 0) {
      *sent += static_cast<size_t>(count);
      m_bytesSent += static_cast<uint64_t>(count);
      continue;
    }
    const int error = count == 0 ? EPIPE : errno;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return EAGAIN;
    // The connection is broken: nothing sent later could follow these records.
    m_sendError = error;
    m_outgoing.clear();
    m_outgoingSent = 0;
    return error;
  }
  return 0;
}

uint64_t SSLSocket::bytesSent() {
  std::lock_guard lock(m_stateMutex);
  return m_bytesSent;
}

int SSLSocket::readFailed(int sslError, int systemError) {
  failed("SSL_read", sslError, systemError);
  setErrorCode(1);
  return -1;
}

void SSLSocket::writeFailed(int sslError, int systemError) {
  failed("SSL_write", sslError, systemError);
  setErrorCode(2);
}

void SSLSocket::failed(const char* call, int sslError, int systemError) {
  {
    std::lock_guard lock(m_stateMutex);
    m_lastSslError = sslError;
  }
  switch (sslError) {
    case SSL_ERROR_NONE:
      break;
    case SSL_ERROR_SSL:
      std::fprintf(stderr, "%s() protocol error.\n", call);
      break;
    case SSL_ERROR_SYSCALL:
      if (std::strcmp(call, "SSL_write") == 0) {
        errno = systemError;
        std::perror("syscall error");
      }
      std::fprintf(stderr, "%s() I/O error %d.\n", call, systemError);
      break;
    case SSL_ERROR_ZERO_RETURN:
      std::fprintf(stderr, "%s() connection closed.\n", call);
      break;
    default:
      std::fprintf(stderr, "%s() error.\n", call);
      break;
  }
  ERR_clear_error();
}

}  // namespace hearth
