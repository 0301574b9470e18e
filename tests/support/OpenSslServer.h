#pragma once
// A real TLS server for tests: `openssl s_server` on 127.0.0.1 at an ephemeral port, serving one
// certificate to one client. What the test sends goes to the connected client as TLS data; what the
// client sends shows in output(). The server can be made to update its keys (a TLS 1.3 KeyUpdate that
// also asks the client to update its own).
// Threads: made, driven and destroyed on one test thread (see ChildProcess).

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace farview::test {

class OpenSslServer {
 public:
  // Starts the server with the PEM certificate and key files and any further s_server arguments, and
  // waits until it listens.
  OpenSslServer(const std::string& certFile, const std::string& keyFile, std::vector<std::string> extraArgs = {});

  // True once the server listens; port() is its port then.
  bool listening() const { return m_port > 0; }
  int port() const { return m_port; }

  // Sends text to the connected client. A line of one or two characters is a command to the server,
  // so data sent this way must be longer.
  bool send(std::string_view text);
  // Makes the server update its sending keys and ask the client to update its own: returns once the
  // server has taken the command (it sends the KeyUpdate before any data sent after it); false when
  // it did not within the time-out. The server reads the command only when it arrives alone: wait for
  // the data sent before to reach the client first. Each one shows as a line "SSL_do_handshake -> 1"
  // in the output once the server flushes it (at the latest when it ends).
  bool forceKeyUpdate(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Ends the server's input: the server closes the connection abruptly (no close_notify; with the
  // -rev argument, a client's line "CLOSE" makes it send one).
  void closeInput();

  // Stops the server process (it neither reads nor writes any more) and lets it go on.
  void freeze();
  void thaw();

  // What the server printed so far: its own status lines and, verbatim, the data the client sent.
  std::string output() const { return m_process.output(); }
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the server has ended (after its one connection) and all its output is in.
  bool waitUntilEnded(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  ChildProcess m_process;
  int m_port = 0;
};

}  // namespace farview::test
