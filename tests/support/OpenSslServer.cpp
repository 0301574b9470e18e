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

// The line s_server prints after each forced key update.
constexpr std::string_view KEY_UPDATE_DONE = "SSL_do_handshake -> 1";

size_t countOf(const std::string& text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

}  // namespace

OpenSslServer::OpenSslServer(const std::string& certFile, const std::string& keyFile,
                             std::vector<std::string> extraArgs)
    : m_process(serverCommand(certFile, keyFile, std::move(extraArgs))) {
  static const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)\n");
  std::smatch match;
  const bool seen = m_process.waitForOutput(
      [&](const std::string& out) { return std::regex_search(out, match, accept); }, std::chrono::seconds(10));
  if (seen) {
    m_port = std::atoi(match[1].str().c_str());
  }
}

bool OpenSslServer::send(std::string_view text) { return m_process.writeInput(text); }

bool OpenSslServer::forceKeyUpdate(std::chrono::milliseconds timeout) {
  const size_t before = countOf(m_process.output(), KEY_UPDATE_DONE);
  if (!m_process.writeInput("K\n")) {
    return false;
  }
  return m_process.waitForOutput(
      [&](const std::string& out) { return countOf(out, KEY_UPDATE_DONE) > before; }, timeout);
}

void OpenSslServer::freeze() {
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
