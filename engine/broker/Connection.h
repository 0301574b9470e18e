#pragma once
// One browsing session as the engine sees it: the user's connection definition and the session
// client, which the connection makes and destroys with itself. `connect` asks the broker for a
// session server; when the broker answers, the connection connects the session client, logs in with
// the token and performs the handshake, all inside the reply callback. Its listeners then learn the
// outcome (login success with the broker's configuration, or a failure code) and, later, the
// disconnection. The receive thread is not started here: the controller starts it.
// Threads: main thread only, the broker's callbacks and the whole session start included (each wait
// of the session start is bounded by the session client). No lock: the session client guards itself.

#include <vector>

#include <json/value.h>

#include "engine/broker/BrokerConnectionResponseHandler.h"
#include "engine/broker/ConnectionDef.h"
#include "engine/broker/ConnectionListener.h"
#include "engine/session/ClientHandle.h"

namespace Tessera {

class Broker;

class Connection : private BrokerConnectionResponseHandler {
 public:
  // The broker must outlive the connection. Makes the session client for the definition's platform
  // (trusting the definition's CA file, when one is given, for the session's TLS).
  Connection(Broker& broker, const ConnectionDef& def);
  // Drops the request under way (no callback follows), tells the listeners of a disconnection when
  // connected, then destroys the session client, which sends "stop" when it is connected.
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Appends a listener that is not yet present.
  void addListener(ConnectionListener& listener);
  // Removes a listener that is present.
  void removeListener(ConnectionListener& listener);

  // Disconnects first, then asks the broker for a session. False when the device has no stored UID
  // (nothing is sent, no listener is told); true while the request is under way: the outcome arrives
  // later, through the listeners. The session client must not be running.
  bool connect();
  // Drops the request under way silently; when connected, clears the flag and tells the listeners.
  // The session client is not touched: stopping a running one is the listeners' part.
  void disconnect();

  // The session client, from construction to destruction.
  ClientHandle getClient() const { return m_client; }
  const ConnectionDef& getDef() const { return m_def; }
  Broker& getBroker() const { return *m_broker; }
  // Whether a session request is under way.
  bool isRequesting() const { return m_brokerRequest != nullptr; }
  // True from a successful session start until the next disconnection.
  bool isConnected() const { return m_connected; }

 private:
  void onSucceeded(BrokerRequest& request, const std::string& host, int port, const std::string& token,
                   const Json::Value& config) override;
  void onFailed(BrokerRequest& request, int failure, const Json::Value* response) override;
  // Deletes the request under way, if any: its exchange and retry timer are cancelled.
  void dropRequest();
  void notifyDisconnected();

  Broker* const m_broker;                   // not owned
  const ConnectionDef m_def;
  const ClientHandle m_client;              // owned
  std::vector<ConnectionListener*> m_listeners;  // in the order added, not owned
  BrokerRequest* m_brokerRequest = nullptr;  // owned; the session request under way
  bool m_connected = false;
};

}  // namespace Tessera
