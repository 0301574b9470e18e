#pragma once
// The engine's connection as the device holds it: a Tessera::Connection whose first listener is
// itself, turning the three outcomes into calls on its TesseraConnection's delegate proxy: the
// configuration and the broker's answer converted for the application, failure codes 1 to 3 passed on
// and every other one as 0.
// Threads: main thread only, like the connection. No lock.

#include "engine/broker/Connection.h"
#include "engine/broker/ConnectionListener.h"

class TesseraConnection;

namespace Tessera {

class ConnectioniOS : public Connection, public ConnectionListener {
 public:
  ConnectioniOS(Broker& broker, const ConnectionDef& def) : Connection(broker, def) {}

  void onConnectionLoginSucceeded(Connection& connection, const Json::Value& config) override;
  void onConnectionFailed(Connection& connection, int error, const Json::Value* response) override;
  void onConnectionDisconnected(Connection& connection) override;

  TesseraConnection* owner = nullptr;  // the API object that holds this connection; not retained
};

}  // namespace Tessera
