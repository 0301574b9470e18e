#pragma once
// The outcome callbacks of a connection. Listeners are called by position, with their number taken
// when a notification starts: one added during a notification is not called in it.
// Threads: called on the main thread.

#include <json/value.h>

namespace Tessera {

class Connection;

class ConnectionListener {
 public:
  // Connected, logged in and handshaken; config is the broker's "config" member (null when absent).
  virtual void onConnectionLoginSucceeded(Connection& connection, const Json::Value& config) = 0;
  // The session request or the session start failed with error (a ConnectionFailure code from 0 to
  // 3); response is the broker's reply or null, valid only during the call.
  virtual void onConnectionFailed(Connection& connection, int error, const Json::Value* response) = 0;
  // A connected connection was disconnected.
  virtual void onConnectionDisconnected(Connection& connection) = 0;

 protected:
  ~ConnectionListener() = default;
};

}  // namespace Tessera
