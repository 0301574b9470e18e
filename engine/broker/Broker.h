#pragma once
// The engine's client of the broker, the service's HTTPS front door: it registers the device (the
// broker hands back the device's UID), makes the session requests that connections start (the broker
// answers with a session server's host, port, a login token and a configuration), builds the stop
// address that ends the account's session, and signs every request with the product's secret.
// Requests are objects of their own (BrokerRequest); each enters the broker's list of live requests
// while it exists, and the broker must outlive all of them.
// Threads: main thread only, like every request and callback here. No lock.

#include <string>
#include <vector>

#include "engine/broker/BrokerDef.h"
#include "engine/broker/BrokerListener.h"

namespace Tessera {

class BrokerConnectionResponseHandler;
class BrokerRequest;
class Connection;
class Platform;

class Broker {
 public:
  class RegisterDeviceRequest;
  class ConnectionRequest;

  explicit Broker(const BrokerDef& def);
  // Deletes a registration under way (no callback follows). Every session request, and so every
  // connection made through this broker, must be gone first.
  virtual ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Appends a listener that is not present yet; removes one that is.
  void addListener(BrokerListener& listener);
  void removeListener(BrokerListener& listener);

  // With a stored UID, tells the listeners at once, inside this call, and sends nothing. Otherwise
  // starts a registration (with the platform's device identifier when useUdid is set), unless one is
  // under way already: that one reports to every listener.
  void registerDevice(bool useUdid);
  // Whether the platform stores a UID for the broker's base address; the broker keeps no copy.
  bool isDeviceRegistered();
  std::string uid();

  // A new, unstarted session request for the connection, owned by the caller; null when the device
  // is not registered. For a group login the opening address is rewritten to the group form.
  ConnectionRequest* createConnectionRequest(const Connection& connection, bool reconnect,
                                             BrokerConnectionResponseHandler* handler);
  // The address that ends the connection's account session: the base address with the account's
  // e-mail address and password as user information, then "/stop". Neither signed nor logged (it
  // carries the password). Empty when the base address already carries user information.
  Url stopUrl(const Connection& connection);

  // Turns a request address into the bare address (scheme, host, port, path) and the signed query:
  // the request's own parameters and the fixed ones ("timestamp", "key", "sdk", "prod", "version",
  // "uid" when stored, "email" and "password" from the address's user information), sorted by key in
  // byte order, then "signature", the escaped Base64 HMAC-SHA1 over the method, the host, the path and
  // the sorted query. Writes nothing to the log.
  static void signUrl(Platform& platform, const Url& brokerUrl, const std::string& productKey,
                      const std::string& productSecret, const std::string& method, const Url& url, Url& outUrl,
                      std::string& outQueryString);
  // Base64 of HMAC-SHA1 of text keyed with the bytes of secret: 28 characters.
  static std::string computeSignature(const std::string& text, const std::string& secret);

  const BrokerDef& getDef() const { return m_def; }
  Platform& getPlatform() const { return *m_def.platform; }

 private:
  friend class BrokerRequest;

  void notifyRegisterDeviceSucceeded(const std::string& uid);
  void notifyRegisterDeviceFailed();

  const BrokerDef m_def;
  std::vector<BrokerListener*> m_listeners;              // in the order added, not owned
  RegisterDeviceRequest* m_registerDeviceRequest = nullptr;  // owned; the registration under way
  std::vector<BrokerRequest*> m_requests;                // every live request, not owned
};

}  // namespace Tessera
