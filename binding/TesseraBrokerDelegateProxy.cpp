/*
 * Forwards each broker delegate call as a closure handed to deliverFrom with the owning broker.
 * The closure copies the uid and reaches the real delegate only if its weak reference still locks
 * when the closure runs.
 */
#include "binding/TesseraBrokerDelegateProxy.h"

void TesseraBrokerDelegateProxy::tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) {
  TesseraBroker* const target = &broker;
  deliverFrom(m_owner, broker, [this, target, uid] {
    if (const std::shared_ptr<TesseraBrokerDelegate> delegate = m_realTsBrokerDelegate.lock()) {
      delegate->tesseraBrokerRegisterDeviceDidSucceed(*target, uid);
    }
  });
}

void TesseraBrokerDelegateProxy::tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) {
  TesseraBroker* const target = &broker;
  deliverFrom(m_owner, broker, [this, target] {
    if (const std::shared_ptr<TesseraBrokerDelegate> delegate = m_realTsBrokerDelegate.lock()) {
      delegate->tesseraBrokerRegisterDeviceDidFail(*target);
    }
  });
}

