#pragma once
// The engine's broker as the device holds it: a Tessera::Broker that is also its own listener and turns
// the two registration outcomes into calls on its TesseraBroker's delegate proxy.
// Threads: main thread only, like the broker. No lock.

#include <string>

#include "engine/broker/Broker.h"

class TesseraBroker;

namespace Tessera {

class BrokeriOS : public Broker, private BrokerListener {
 public:
  explicit BrokeriOS(const BrokerDef& def) : Broker(def) {}

  // The broker's own listener, for adding and removing it.
  BrokerListener& listener() { return *this; }

  TesseraBroker* owner = nullptr;  // the API object that holds this broker; not retained

 private:
  void onBrokerRegisterDeviceSucceeded(Broker& broker, const std::string& uid) override;
  void onBrokerRegisterDeviceFailed(Broker& broker) override;
};

}  // namespace Tessera
