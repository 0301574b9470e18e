#pragma once
// The broker's delegate: the outcome of a device registration.
// Threads: every call on the main thread.

#include <string>

class TesseraBroker;

class TesseraBrokerDelegate {
 public:
  virtual ~TesseraBrokerDelegate() = default;

  // The device is registered; uid is the identifier the broker assigned, or the one stored earlier.
  virtual void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) = 0;
  virtual void tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) = 0;
};
