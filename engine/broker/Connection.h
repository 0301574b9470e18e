#pragma once
// One browsing session as the engine sees it: the user's connection definition and the session
// client, which the connection makes and destroys with itself. Its listeners learn the outcome of a
// session start and, later, the disconnection.
//
// This is the part of the connection the controller relies on; the broker side (definition, broker,
// connect, disconnect) completes it.
// Threads: main thread only.

#include <json/value.h>

#include "engine/session/ClientHandle.h"

namespace Tessera {

class Connection;

// The outcome callbacks of a connection. Listeners are called by position, with their number taken
// when a notification starts: one added during a notification is not called in it.
class ConnectionListener {
 public:
  // Connected, logged in and handshaken; config is the broker's "config" member (null when absent).
  virtual void onConnectionLoginSucceeded(Connection& connection, const Json::Value& config) = 0;
  // The session request or the session start failed with error; response is the broker's reply or null.
  virtual void onConnectionFailed(Connection& connection, int error, const Json::Value* response) = 0;
  // A connected connection was disconnected.
  virtual void onConnectionDisconnected(Connection& connection) = 0;

 protected:
  ~ConnectionListener() = default;
};

class Connection {
 public:
  // Appends a listener that is not yet present.
  void addListener(ConnectionListener& listener);
  // Removes a listener that is present.
  void removeListener(ConnectionListener& listener);
  // The session client, from construction to destruction.
  ClientHandle getClient() const;
  // True from a successful session start until the next disconnection.
  bool isConnected() const;
};

}  // namespace Tessera
