#pragma once
// The registration request: "<base>/register?device=<device name>[&udid=<device identifier>]", signed
// and posted; a reply whose "uid" has 36 characters is stored with the platform and reported to the
// broker's listeners, anything else is a registration failure. It deletes itself when it reports.
// Threads: main thread only.

#include "engine/broker/Broker.h"
#include "engine/broker/BrokerRequest.h"

namespace Tessera {

class Broker::RegisterDeviceRequest final : public BrokerRequest {
 public:
  RegisterDeviceRequest(Broker& broker, bool useUdid);

  void start() override;

 private:
  void onSucceeded(BrokerRequest& request, const std::string& body, const Json::Value& reply) override;
  void onFailed(BrokerRequest& request, int failureType) override;
  // Deletes this request and clears the broker's pointer to it; returns the broker.
  Broker& finish();

  const bool m_useUdid;
};

}  // namespace Tessera
