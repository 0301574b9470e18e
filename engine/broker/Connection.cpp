/*
 * Implements the connection's life cycle around two pieces of shared state, the owned broker
 * request and the connected flag. The constructor makes the session client and applies the CA file
 * and silence limit. connect clears any earlier request and session state, then hands a broker
 * session request this connection as its handler. The request's outcome returns through
 * onSucceeded or onFailed, and each deletes the request before it connects the client or tells the
 * listeners.
 */
#include "engine/broker/Connection.h"

#include <algorithm>

#include "engine/broker/Broker.h"
#include "engine/broker/BrokerRequest.h"
#include "engine/broker/ConnectionRequest.h"
#include "engine/broker/Listeners.h"
#include "engine/platform/Base.h"
#include "engine/session/ClientReset.h"
#include "engine/session/client.h"

namespace Tessera {

Connection::Connection(Broker& broker, const ConnectionDef& def)
    : m_broker(&broker), m_def(def), m_client(client_new(def.platform)) {
  TESSERA_ASSERT(client_exists(m_client));
  // A file that cannot be loaded is reported on standard error; TLS then trusts the system's CAs only.
  if (!m_def.caFile.empty()) client_set_ca_file(m_client, m_def.caFile.c_str());
  client_set_server_silence_limit(m_client, m_def.serverSilenceLimit);
}

Connection::~Connection() {
  // The request is deleted first, so no broker callback can arrive while the connection is being
  // torn down.
  dropRequest();
  if (m_connected) {
    m_connected = false;
    notifyDisconnected();
  }
  // Destroyed only after the listeners have heard of the disconnection, so they may still use
  // getClient during that call.
  client_destroy(m_client);
}

void Connection::addListener(ConnectionListener& listener) {
  TESSERA_ASSERT(std::find(m_listeners.begin(), m_listeners.end(), &listener) == m_listeners.end());
  m_listeners.push_back(&listener);
}

void Connection::removeListener(ConnectionListener& listener) {
  const auto iter = std::find(m_listeners.begin(), m_listeners.end(), &listener);
  TESSERA_ASSERT(iter != m_listeners.end());
  m_listeners.erase(iter);
}

bool Connection::connect() {
  // Calling connect while connected first reports a disconnection to the listeners, and an earlier
  // request is deleted without any callback.
  disconnect();
  TESSERA_ASSERT(!client_is_running(m_client));
  TESSERA_ASSERT(!m_brokerRequest);
  // What an earlier session start left (a failed handshake's decoder, an open or TLS socket) goes now.
  client_reset(m_client);
  Broker::ConnectionRequest* request = m_broker->createConnectionRequest(*this, m_def.attemptToReconnectSessions, this);
  // A null request leaves m_brokerRequest null, so isRequesting stays false.
  if (!request) return false;
  m_brokerRequest = request;
  request->start();
  // If start already reached onSucceeded or onFailed, dropRequest has nulled the pointer, so
  // connect returns false even though the listeners were told.
  return m_brokerRequest != nullptr;
}

void Connection::disconnect() {
  dropRequest();
  if (m_connected) {
    m_connected = false;
    notifyDisconnected();
  }
}

void Connection::onSucceeded(BrokerRequest& request, const std::string& host, int port, const std::string& token,
                             const Json::Value& config) {
  // Each callback must come from the request this connection still owns.
  TESSERA_ASSERT(&request == m_brokerRequest);
  // The reply that config belongs to outlives the request: it is a local of the HTTPS callback.
  dropRequest();
  // From here on a listener may connect again.
  const bool started =
      client_connect(m_client, host.c_str(), port, token.c_str()) &&
      client_handshake(m_client, m_def.hostDisplayWidth, m_def.hostDisplayHeight, m_def.ssl, m_def.audioCodec.c_str(),
                       m_def.videoCodec.c_str());
  // The && short-circuits: when client_connect fails, the handshake is never attempted and the
  // outcome is FAILURE_SESSION.
  if (started) {
    // Set before the notification, so listeners already see isConnected as true.
    m_connected = true;
    notifyListeners(m_listeners,
                    [&](ConnectionListener& listener) { listener.onConnectionLoginSucceeded(*this, config); });
  } else {
    // m_connected stays false, so no disconnection is reported later; the client's leftover state
    // is cleared by client_reset on the next connect.
    notifyListeners(m_listeners,
                    [&](ConnectionListener& listener) { listener.onConnectionFailed(*this, FAILURE_SESSION, nullptr); });
  }
}

void Connection::onFailed(BrokerRequest& request, int failure, const Json::Value* response) {
  TESSERA_ASSERT(&request == m_brokerRequest);
  // Dropped before notifying, so a listener may call connect again from inside the callback.
  dropRequest();
  notifyListeners(m_listeners,
                  [&](ConnectionListener& listener) { listener.onConnectionFailed(*this, failure, response); });
}

void Connection::dropRequest() {
  // Clearing the pointer before the delete makes a repeated dropRequest harmless, since deleting
  // null does nothing.
  BrokerRequest* request = m_brokerRequest;
  m_brokerRequest = nullptr;
  delete request;
}

void Connection::notifyDisconnected() {
  notifyListeners(m_listeners, [&](ConnectionListener& listener) { listener.onConnectionDisconnected(*this); });
}

}  // namespace Tessera
