#pragma once
// The session's socket: plain TCP until startSsl, then TLS as a client on the same connected
// descriptor. The server must present a chain that leads to a trusted root (the system's default
// trust, plus a CA file given with setCaFile) and a certificate valid for the host given to connect.
// Every socket of the process makes its TLS object from one shared context with the default trust
// loaded once (TlsClientContext); the socket keeps its own TLS object, host check and error state.
// Reads and writes print one line on standard error when they fail and set the error code to 1 (read)
// or 2 (write); the TLS library's code of the failure is kept for getSslError.
//
// Threads: at most one reader (the session start, then the receive thread) and one writer (the
// writing archive serialises the senders) run at once; close, stopSsl, isSslStarted and getSslError
// may come from any thread.
// Locks, outermost first: m_readMutex (one read), m_writeMutex (one write), m_stateMutex (the TLS
// object and the fields below it). startSsl and stopSsl take all three in that order; m_started is
// changed only by them, so any one of the three locks is enough to read it. m_stateMutex is the
// innermost lock of the session, taken after the writing archive's mutex too. It is held for one
// library call at a time and never while waiting: the TLS object reads a memory buffer, its records
// are sent without waiting or kept in order for later, and a read or write waits for the descriptor in
// poll with m_stateMutex released, so a reader parked in poll never holds back a writer, and a reader
// that keeps finding data holds back a writer for at most one record (m_stateMutex serves its waiters
// in turn). isSslStarted and getSslError take only m_stateMutex, so they never wait behind a parked
// reader or a writer on a full socket. The process's context (TlsClientContext, its own innermost
// lock) is fetched by startSsl under m_readMutex and m_writeMutex, before m_stateMutex, and by
// setCaFile under none of them.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/io/FairMutex.h"
#include "engine/io/Socket.h"

struct bio_method_st;
struct bio_st;
struct ssl_st;
struct ssl_ctx_st;
struct x509_store_st;

namespace hearth {

class SSLSocket : public Socket {
 public:
  // The longest a TLS handshake may wait for the server when no receive time-out is set.
  static constexpr std::chrono::milliseconds HANDSHAKE_TIMEOUT{5000};

  // A plain socket. The process's TLS context is made when a socket first needs it.
  SSLSocket();
  ~SSLSocket() override;

  // The plain connect; also keeps the host name for the certificate check.
  bool connect(const char* host, int port, bool blocking, int retries) override;
  // Plain until TLS starts; then TLS: returns length, or -1 on failure (error code 1). A receive
  // time-out bounds the whole read.
  int read(byte* buffer, int length) override;
  // Plain until TLS starts; then TLS: a failure sets the error code to 2.
  void write(const byte* buffer, int length) override;
  bool isSslStarted() override;
  // The library's code of the last failed TLS read or write (SSL_get_error), or of a failed start
  // (the verification error when the certificate was refused).
  int getSslError() override;
  // Shuts the descriptor down, which ends a blocked read or write at once, then stops TLS.
  void close() override;

  // Runs the TLS client handshake on the connected descriptor within the receive time-out (or
  // HANDSHAKE_TIMEOUT), verifying the server's chain and host name. True when TLS runs (at once when
  // it already did). On failure the TLS object is freed and the descriptor closed.
  virtual bool startSsl();
  // Drops the TLS object without sending a closing alert; the socket is plain again.
  virtual void stopSsl();

  // Trusts the certificates of a PEM file besides the system's default ones, for every later
  // startSsl. The file is loaded once per process and shared with every socket that names it. False
  // (with a line on standard error) when the file cannot be loaded.
  bool setCaFile(const char* path);

 private:
  // A failure: the library's code (SSL_ERROR_NONE for none) and the system's error number.
  struct Failure {
    int sslError;
    int systemError;
  };

  // Makes the TLS object from the context for m_host with its verification, its records going out on
  // the descriptor fd (m_stateMutex held); false when it fails.
  bool setUpLocked(ssl_ctx_st* context, int fd);
  // Runs the client handshake until it is done and the server verified, or it fails or the deadline
  // passes (m_readMutex and m_writeMutex held).
  Failure handshake(int descriptor, const Clock::time_point& deadline);
  // Keeps and prints the failure of a start, and frees the TLS object (m_stateMutex held).
  void startFailedLocked(const Failure& failure);
  // A TLS read of exactly length bytes (m_readMutex held).
  int readTls(int descriptor, byte* buffer, int length);
  // A TLS write of all length bytes (m_writeMutex held). Like the plain write, it gives up when no
  // byte leaves for the send stall time-out: error code 2, and the descriptor is shut down.
  void writeTls(int descriptor, const byte* buffer, int length);
  // Waits (m_stateMutex released) until the descriptor is readable, or also writable while records
  // wait to be sent, then moves what arrived into the TLS object. 0, ETIMEDOUT, or the system error
  // (ECONNABORTED when this socket was closed meanwhile).
  int receiveInto(int descriptor, const Deadline& deadline, bool outputPending);
  // Sends the records kept by takeRecordsLocked, as far as the socket takes them without waiting
  // (m_stateMutex held). 0 when none are left, EAGAIN when some are, or the system error of the send.
  int flushLocked();
  // The write BIO of every TLS object: it hands the records to their socket's takeRecordsLocked, inside
  // a library call (m_stateMutex held). Made once a process; null when it cannot be made.
  static bio_method_st* recordMethod();
  static int writeRecords(bio_st* bio, const char* data, int length);
  // Sends the records at once as far as the socket takes them without waiting, when none are kept;
  // keeps the rest after the kept ones (m_stateMutex held). A broken connection drops them.
  void takeRecordsLocked(const byte* data, size_t length);
  // Sends data from *sent on, as far as the socket takes it without waiting, advancing *sent and
  // m_bytesSent (m_stateMutex held). 0 when all went, EAGAIN, or the system error that broke the
  // connection (kept in m_sendError, the kept records dropped).
  int sendLocked(const byte* data, size_t length, size_t* sent);
  // m_bytesSent, under m_stateMutex.
  uint64_t bytesSent();
  // A failed TLS read (error code 1, returns -1) or write (error code 2).
  int readFailed(int sslError, int systemError);
  void writeFailed(int sslError, int systemError);
  // Keeps the library's code of the failure and prints the line for it on standard error.
  void failed(const char* call, int sslError, int systemError);
  // Frees the TLS object, sending nothing (m_stateMutex held).
  void freeSslLocked();

  std::mutex m_readMutex;
  std::mutex m_writeMutex;
  FairMutex m_stateMutex;
  x509_store_st* m_caStore = nullptr;  // m_stateMutex: the trust of setCaFile's file, or null for the default
  ssl_st* m_ssl = nullptr;          // m_stateMutex: from startSsl to stopSsl
  bool m_started = false;           // written with all three locks held, read with any one
  int m_wire = -1;                  // m_stateMutex: the descriptor the TLS object's records go out on
  int m_lastSslError = 0;           // m_stateMutex
  int m_sendError = 0;              // m_stateMutex: a send failed for good while TLS ran
  std::string m_host;               // m_stateMutex: the host of the last connect
  std::string m_peerName;           // m_stateMutex: the host the TLS object verifies, as long as it lives
  std::vector<byte> m_outgoing;     // m_stateMutex: records the socket had no room for yet
  size_t m_outgoingSent = 0;        // m_stateMutex: how much of m_outgoing the socket took
  uint64_t m_bytesSent = 0;         // m_stateMutex: every byte the socket took, a write's progress
  // What the last receive took from the descriptor (m_readMutex).
  std::array<byte, 16384 + 2048> m_receiveBuffer{};
};

}  // namespace hearth
