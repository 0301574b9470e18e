/*
 * Implements listener bookkeeping, device registration, session-request creation and the stop
 * address. Registration state lives only in the platform's UID store, keyed by the base address.
 * The broker holds at most one registration under way and reports its outcome to every listener.
 * `m_requests` is filled and emptied by the requests themselves, and the destructor asserts it is
 * empty.
 */
#include "engine/broker/Broker.h"

#include <algorithm>

#include "engine/broker/Connection.h"
#include "engine/broker/ConnectionRequest.h"
#include "engine/broker/Listeners.h"
#include "engine/broker/RegisterDeviceRequest.h"
#include "engine/platform/Base.h"
#include "engine/platform/Platform.h"

namespace Tessera {

Broker::Broker(const BrokerDef& def) : m_def(def) {}

Broker::~Broker() {
  // The owned registration is deleted before the list of live requests is checked.
  delete m_registerDeviceRequest;
  m_registerDeviceRequest = nullptr;
  TESSERA_ASSERT(m_requests.size() == 0);
}

void Broker::addListener(BrokerListener& listener) {
  TESSERA_ASSERT(std::find(m_listeners.begin(), m_listeners.end(), &listener) == m_listeners.end());
  m_listeners.push_back(&listener);
}

void Broker::removeListener(BrokerListener& listener) {
  const auto iter = std::find(m_listeners.begin(), m_listeners.end(), &listener);
  TESSERA_ASSERT(iter != m_listeners.end());
  m_listeners.erase(iter);
}

void Broker::registerDevice(bool useUdid) {
  const std::string storedUid = uid();
  if (!storedUid.empty()) {
    // A stored UID while a registration is still under way trips this assertion.
    TESSERA_ASSERT(!m_registerDeviceRequest);
    notifyRegisterDeviceSucceeded(storedUid);
    return;
  }
  // One registration at a time; the one under way answers every caller.
  if (m_registerDeviceRequest) return;
  m_registerDeviceRequest = new RegisterDeviceRequest(*this, useUdid);
  m_registerDeviceRequest->start();
}

bool Broker::isDeviceRegistered() { return !uid().empty(); }

std::string Broker::uid() { return getPlatform().getUid(m_def.serverUrl); }

Broker::ConnectionRequest* Broker::createConnectionRequest(const Connection& connection, bool reconnect,
                                                           BrokerConnectionResponseHandler* handler) {
  // Without a stored UID, no request is made and null is returned.
  if (!isDeviceRegistered()) return nullptr;
  return new ConnectionRequest(*this, connection.getDef(), reconnect, handler);
}

Url Broker::stopUrl(const Connection& connection) {
  Url url(m_def.serverUrl);
  // When adding user information fails, the result is an empty address for the platform.
  if (!url.addUserAndPassword(connection.getDef().email, connection.getDef().password)) return Url(getPlatform());
  // The address's text with user information, followed by "/stop".
  url = url.getText() + "/stop";
  return url;
}

void Broker::notifyRegisterDeviceSucceeded(const std::string& uid) {
  // `uid` is captured by reference; it is valid because each listener is called inside this call.
  notifyListeners(m_listeners, [&](BrokerListener& listener) { listener.onBrokerRegisterDeviceSucceeded(*this, uid); });
}

void Broker::notifyRegisterDeviceFailed() {
  notifyListeners(m_listeners, [&](BrokerListener& listener) { listener.onBrokerRegisterDeviceFailed(*this); });
}

}  // namespace Tessera
