/*
 * Forwards the broker's two registration outcomes to the delegate proxy of the TesseraBroker in
 * `owner`, passing owner, its d() and the proxy through TESSERA_NON_NULL.
 */
#include "binding/BrokeriOS.h"

#include "binding/TesseraBroker.h"
#include "engine/platform/Base.h"

namespace Tessera {

void BrokeriOS::onBrokerRegisterDeviceSucceeded(Broker&, const std::string& uid) {
  TesseraBroker& broker = *TESSERA_NON_NULL(owner);
  TESSERA_NON_NULL(TESSERA_NON_NULL(broker.d())->delegateProxy.get())->tesseraBrokerRegisterDeviceDidSucceed(broker, uid);
}

void BrokeriOS::onBrokerRegisterDeviceFailed(Broker&) {
  TesseraBroker& broker = *TESSERA_NON_NULL(owner);
  TESSERA_NON_NULL(TESSERA_NON_NULL(broker.d())->delegateProxy.get())->tesseraBrokerRegisterDeviceDidFail(broker);
}

}  // namespace Tessera
