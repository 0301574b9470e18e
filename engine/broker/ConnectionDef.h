#pragma once
// What one browsing session is to be (account or group login, the address to open first, the remote
// display size, TLS and codecs), and the failure codes with which a session request or a session
// start fails. The connection keeps its own copy; the broker's session request copies it again.
// Threads: a plain record, used on the main thread.

#include <string>

#include "engine/broker/HttpsRequestListener.h"
#include "engine/session/ClientReceive.h"

namespace Tessera {

class Platform;

// The failure codes shared by the engine, the binding and the application.
enum ConnectionFailure : int {
  // The HTTPS exchange with the broker failed at the transport level or was cancelled (no response).
  FAILURE_CONNECTION = 0,
  // The HTTPS exchange with the broker was refused an authentication challenge (no response).
  FAILURE_AUTHENTICATION = 1,
  // The broker answered with an HTTP status other than 200 (no response).
  FAILURE_HTTP = 2,
  // The broker's reply was not JSON or not usable, said "status" "failed", or held fewer than three
  // "message" lines (with the reply); or the session client failed to connect, log in, exchange the
  // handshake or start TLS (without).
  FAILURE_SESSION = 3,
  // The socket of the running session failed; reported by the session client's hook, never by the
  // connection's listeners.
  FAILURE_SOCKET = 4,
};

static_assert(FAILURE_CONNECTION == HttpsRequestListener::FAILURE_CONNECTION &&
                  FAILURE_AUTHENTICATION == HttpsRequestListener::FAILURE_AUTHENTICATION &&
                  FAILURE_HTTP == HttpsRequestListener::FAILURE_HTTP,
              "codes 0 to 2 pass from the HTTPS failure types unchanged");

struct ConnectionDef {
  explicit ConnectionDef(Platform* platform) : platform(platform) {}

  Platform* platform;                // the session client is made for it
  std::string email;                 // account e-mail address, sent as user information of the request
  std::string password;              // account password, likewise
  std::string groupName;             // non-blank: a group login
  std::string groupSecret;           // group login password
  std::string groupUrlId;            // group address identifier
  std::string openURL;               // the address the session opens first; replaced for a group login
  std::string region = "auto";       // the session request's "region"
  int hostDisplayWidth = 0;          // requested remote display size, sent in the handshake
  int hostDisplayHeight = 0;
  bool attemptToReconnectSessions = false;  // the session request's "reconnect"
  bool ssl = false;                  // the session switches to TLS after the handshake
  std::string audioCodec;            // four-character codec names passed to the handshake
  std::string videoCodec;
  // A deployment and test setting: a PEM file of CA certificates the session's TLS trusts besides the
  // system's own (a service with a CA of its own, or a test CA). Empty: the system's CAs only.
  std::string caFile;
  // How long the session server may stay silent after a displayed frame before it counts as dead
  // (seconds; a deployment and test setting).
  double serverSilenceLimit = SERVER_SILENCE_LIMIT_S;
};

}  // namespace Tessera
