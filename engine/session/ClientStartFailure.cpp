#include "engine/session/ClientStartFailure.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/platform/Base.h"
#include "engine/session/Client.h"
#include "engine/session/client.h"

namespace {

constexpr int START_TIMEOUT_S = static_cast<int>(Client::SESSION_START_TIMEOUT_US / 1000000u);

// Keeps the first failure of a start: a later step that fails only because an earlier one did adds
// nothing.
void note(Client& client, const std::string& text) {
  if (client.startFailure.empty()) client.startFailure = text;
}

std::string systemErrorText(int error) {
  if (error == ECONNREFUSED) return "connection refused";
  if (error == ETIMEDOUT || error == EAGAIN) return "no answer within " + std::to_string(START_TIMEOUT_S) + " s";
  if (error == ECONNRESET) return "connection reset by the server";
  return std::strerror(error);
}

}  // namespace

void clearStartFailure(Client& client) { client.startFailure.clear(); }

void noteConnectFailure(Client& client, const char* host, int port) {
  const int error = client.socket.getErrorCode();
  std::string cause = error != 0 ? systemErrorText(error) : "host name not found";
  note(client, "session server connect: " + cause + " (" + (host != nullptr ? host : "") + " port " +
                   std::to_string(port) + ")");
}

void noteReadFailure(Client& client, const char* step) {
  const int error = client.socket.getErrorCode();
  const std::string cause = error == 0 ? "the session server closed the connection" : systemErrorText(error);
  note(client, std::string(step) + ": " + cause);
}

void noteReplyTooLong(Client& client, const char* step, uint32_t announced, int capacity) {
  // The lengths count the terminating NUL; a person counts the text.
  note(client, std::string(step) + ": the session server's reply is longer than the client accepts (" +
                   std::to_string(announced - 1) + " bytes; at most " + std::to_string(capacity - 1) + ")");
}

void noteTlsFailure(Client& client, bool timedOut) {
  if (timedOut) {
    note(client, "TLS: no answer from the session server within " + std::to_string(START_TIMEOUT_S) + " s");
    return;
  }
  // The socket keeps either the library's code of the failure or, when the server's certificate was
  // refused, the verification's code; the library's codes that can end a start without a time-out
  // are told apart here.
  const int code = client.socket.getSslError();
  switch (code) {
    case SSL_ERROR_SSL:
      note(client, "TLS: the handshake with the session server failed (protocol error)");
      return;
    case SSL_ERROR_SYSCALL:
      note(client, "TLS: the connection broke during the handshake");
      return;
    case SSL_ERROR_ZERO_RETURN:
      note(client, "TLS: the session server closed the connection during the handshake");
      return;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      note(client, "TLS: the session server's certificate is not valid for this host");
      return;
    default:
      note(client, std::string("TLS: the session server's certificate was refused: ") +
                       X509_verify_cert_error_string(code));
      return;
  }
}

const char* client_start_failure(ClientHandle handle) {
  TESSERA_ASSERT_CLIENT(handle);
  return Client::from(handle).startFailure.c_str();
}
