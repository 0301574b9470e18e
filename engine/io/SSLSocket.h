#pragma once
// The session's socket: plain TCP that can later switch the same connected descriptor to TLS.
// TLS is not available in this build yet: startSsl refuses, and the socket stays plain.
//
// Threads: as hearth::Socket.

#include "engine/io/Socket.h"

namespace hearth {

class SSLSocket : public Socket {
 public:
  SSLSocket() = default;
  ~SSLSocket() override = default;

  bool isSslStarted() override { return false; }
  int getSslError() override { return 0; }

  // Starts TLS on the connected descriptor; false while TLS is not available.
  virtual bool startSsl() { return false; }
  virtual void stopSsl() {}
};

}  // namespace hearth
