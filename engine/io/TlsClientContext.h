#pragma once
// The process's one TLS client context, shared by every SSLSocket, and the trust a session verifies
// its server with. The context (the library's general client method, no session resumption, so every
// session verifies its server in full) and the system's default trust store are made on first need,
// once per process. The store of a CA file, the default trust plus the file's certificates, is loaded
// once per file and kept for it. All of them live until the process ends; each session makes its own
// TLS object from the context, with its own host check and its own error state.
//
// Threads: any thread. Locks: one mutex of this file guards making the context and the CA-file
// stores; it is the innermost lock of the process and is held only while they are made. What has
// been made is never changed afterwards, and the library guards its own use of it.

struct ssl_ctx_st;
struct x509_store_st;

namespace hearth {

class TlsClientContext {
 public:
  // The process's context with the default trust store loaded, made by the first call that finds
  // none. Null when it cannot be made: "ssl context not created %s\n" on standard output (the
  // library's reason), and a later call tries again.
  static ssl_ctx_st* shared();

  // The trust store for a PEM file of CA certificates: the default trust and the file's certificates.
  // Loaded once per file (the same path naming the same, unchanged file); null when the file cannot be
  // loaded or the context cannot be made. The caller owns one reference (X509_STORE_free).
  static x509_store_st* storeWithCaFile(const char* path);

  // How often this process loaded the default trust store, and a CA file (statistics).
  static unsigned defaultTrustLoads();
  static unsigned caFileLoads();
};

}  // namespace hearth
