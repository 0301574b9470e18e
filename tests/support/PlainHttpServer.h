#pragma once
// A plain HTTP server on 127.0.0.1 (Python's http.server), for a client that must find no TLS where
// it expects it. Ended when the object goes.
// Threads: the test thread.

#include "tests/support/ChildProcess.h"

namespace farview::test {

class PlainHttpServer {
 public:
  // Starts the server and waits until it says its port; port() is 0 when it did not start.
  PlainHttpServer();
  int port() const { return m_port; }

 private:
  ChildProcess m_process;
  int m_port = 0;
};

}  // namespace farview::test
