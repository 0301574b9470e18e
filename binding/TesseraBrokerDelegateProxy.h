#pragma once
// The broker's delegate proxy: the broker calls it (on the main thread, where its calls run at once);
// it brings each call to the application's TesseraBrokerDelegate by the rule of DelegateProxy.
// Threads: the two calls on any thread; the real delegate is set and read on the main thread only.
// No lock (see DelegateProxy).

#include <memory>

#include "binding/DelegateProxy.h"
#include "binding/TesseraBrokerDelegate.h"

class TesseraBrokerDelegateProxy final : public DelegateProxy, public TesseraBrokerDelegate {
 public:
  static std::shared_ptr<TesseraBrokerDelegateProxy> create() {
    return std::shared_ptr<TesseraBrokerDelegateProxy>(new TesseraBrokerDelegateProxy);
  }

  // The broker that owns the proxy, the sender of its calls; set once, before any call.
  void setOwner(std::weak_ptr<TesseraBroker> owner) { m_owner = std::move(owner); }

  const std::weak_ptr<TesseraBrokerDelegate>& realTesseraBrokerDelegate() const { return m_realTsBrokerDelegate; }
  void setRealTesseraBrokerDelegate(std::weak_ptr<TesseraBrokerDelegate> delegate) {
    m_realTsBrokerDelegate = std::move(delegate);
  }

  void tesseraBrokerRegisterDeviceDidSucceed(TesseraBroker& broker, const std::string& uid) override;
  void tesseraBrokerRegisterDeviceDidFail(TesseraBroker& broker) override;

 private:
  TesseraBrokerDelegateProxy() = default;

  std::weak_ptr<TesseraBroker> m_owner;
  std::weak_ptr<TesseraBrokerDelegate> m_realTsBrokerDelegate;
};

