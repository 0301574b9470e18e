#pragma once
// The registration callbacks of a broker. Threads: called on the main thread, inside the HTTPS
// callback or, for a stored UID, inside registerDevice.

#include <string>

namespace Tessera {

class Broker;

class BrokerListener {
 public:
  virtual void onBrokerRegisterDeviceSucceeded(Broker& broker, const std::string& uid) = 0;
  virtual void onBrokerRegisterDeviceFailed(Broker& broker) = 0;

 protected:
  ~BrokerListener() = default;
};

}  // namespace Tessera
