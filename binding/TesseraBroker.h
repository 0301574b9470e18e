#pragma once
// The application's handle on the broker service: it registers the device (the outcome reaches the
// TesseraBrokerDelegate on the main thread) and is the broker every TesseraConnection is made through.
// The device's registration lives in the platform's UID store, keyed by the broker's host, not here:
// a new broker for the same address finds the UID an earlier one stored. A class function offers the
// engine's request signer as a ready, unsent request.
// Threads: main thread only. No lock.

#include <memory>
#include <string>

#include "binding/BrokeriOS.h"
#include "binding/TesseraBrokerDelegateProxy.h"
#include "device/net/UrlRequest.h"
#include "engine/platform/Base.h"

// What the application fills to make a broker; read once by `brokerWithDef`, which keeps no reference.
struct TesseraBrokerDef {
  std::string productKey;     // sent as "key" in every signed request
  std::string productSecret;  // the HMAC key of the signatures; never sent, never logged
  std::string serverURL;      // the broker's base address, absolute ("" the empty address)
  std::weak_ptr<TesseraBrokerDelegate> delegate;
};

// A broker's private record: its delegate proxy, the use-UDID flag and the engine broker.
struct TesseraBrokerPrivateData {
  explicit TesseraBrokerPrivateData(const Tessera::BrokerDef& def) : broker(def) {}

  std::shared_ptr<TesseraBrokerDelegateProxy> delegateProxy;  // made by the factory, released first
  bool useUdid = false;
  Tessera::BrokeriOS broker;
};

class TesseraBroker : public std::enable_shared_from_this<TesseraBroker> {
 public:
  // A new broker for the definition; null without one.
  static std::shared_ptr<TesseraBroker> brokerWithDef(const TesseraBrokerDef* def);

  // Releases the delegate proxy, removes the engine broker's own listener and destroys the engine
  // broker: a registration still under way is dropped and no delegate call follows. Every connection
  // made through the broker is gone by then (each keeps its broker alive).
  ~TesseraBroker();
  TesseraBroker(const TesseraBroker&) = delete;
  TesseraBroker& operator=(const TesseraBroker&) = delete;

  // With a stored UID, tells the delegate at once, inside this call. Otherwise sends one registration
  // request (or awaits the one under way); the delegate hears of its outcome.
  void registerDevice();
  // The stored UID; "" when the device is not registered.
  std::string uid();
  bool isDeviceRegistered();
  // When set, registration also sends the platform's device identifier.
  bool useUDIDWhenRegisteringDevice() const;
  void setUseUDIDWhenRegisteringDevice(bool useUdid);

  // A signed, unsent request for url: for method "get" (any case, or "") a GET of the bare address
  // with the signed query after "?"; for "post" (any case) a POST of the signed query as a form body to
  // the bare address. Other methods are a programming error. server selects the stored UID; key and
  // secret sign. Default cache policy, 5.0 s time-out.
  static farview::device::UrlRequest signURL(const std::string& url, const std::string& method,
                                             const std::string& server, const std::string& key,
                                             const std::string& secret);

  Tessera::BrokeriOS& cppBroker() const { return TESSERA_NON_NULL(_private.get())->broker; }
  const std::shared_ptr<TesseraBrokerDelegateProxy>& delegateProxy() const {
    return TESSERA_NON_NULL(_private.get())->delegateProxy;
  }
  TesseraBrokerPrivateData* d() const { return _private.get(); }

 private:
  TesseraBroker() = default;
  void initWithDef(const TesseraBrokerDef& def);

  std::unique_ptr<TesseraBrokerPrivateData> _private;
};
