/*
 * Runs `openssl s_server` as a ChildProcess, learns its port from what it prints, and turns each
 * test action into a line on its input, a signal, or a wait on its output.
 */
#include "tests/support/OpenSslServer.h"

#include <signal.h>

#include <cstdlib>
#include <regex>

namespace farview::test {

namespace {

std::vector<std::string> serverCommand(const std::string& certFile, const std::string& keyFile,
                                       std::vector<std::string> extraArgs) {
  // -naccept 1: the server ends with its one connection. Its input stays open (no -quiet), so its end
  // closes the connection.
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
                                   "-cert",    certFile,   "-key",    keyFile};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  return argv;
}

}  // namespace

OpenSslServer::OpenSslServer(const std::string& certFile, const std::string& keyFile,
                             std::vector<std::string> extraArgs)
    : m_process(serverCommand(certFile, keyFile, std::move(extraArgs))) {
  // The pattern needs the newline, so a port whose digits are still arriving is never read short.
  static const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)\n");
  // The port is taken inside the wait: the match points into output that goes on growing.
  int port = 0;
  m_process.waitForOutput(
      [&](const std::string& out) {
        std::smatch match;
        if (std::regex_search(out, match, accept)) port = std::atoi(match[1].str().c_str());
        return port > 0;
      },
      std::chrono::seconds(10));
  // When no ACCEPT line comes within ten seconds the port stays 0 and listening() is false.
  m_port = port;
}

bool OpenSslServer::send(std::string_view text) { return m_process.writeInput(text); }

bool OpenSslServer::forceKeyUpdate(std::chrono::milliseconds timeout) {
  // The command is written, then waited on until the server has drained its input pipe; a failed
  // write skips the wait.
  return m_process.writeInput("K\n") && m_process.waitUntilInputTaken(timeout);
}

bool OpenSslServer::waitUntilEnded(std::chrono::milliseconds timeout) {
  return m_process.waitUntilOutputEnds(timeout);
}

void OpenSslServer::freeze() {
  // The started() check keeps a pid of -1 from reaching kill, which would signal every process the
  // test may signal; SIGSTOP cannot be caught or ignored.
  if (m_process.started()) ::kill(m_process.pid(), SIGSTOP);
}

void OpenSslServer::thaw() {
  if (m_process.started()) ::kill(m_process.pid(), SIGCONT);
}

void OpenSslServer::closeInput() { m_process.closeInput(); }

bool OpenSslServer::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  return m_process.waitForOutput([&](const std::string& out) { return out.find(text) != std::string::npos; },
                                 timeout);
}

}  // namespace farview::test
