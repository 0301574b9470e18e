#pragma once
// The connection's delegate proxy: the connection (main thread) and the session's failure hook
// (receive thread) call it; it brings each call to the application's TesseraConnectionDelegate on the
// main thread (DelegateProxy).
// Threads: the three calls on any thread; the real delegate is set and read on the main thread only.
// No lock (see DelegateProxy).

#include <memory>

#include "binding/DelegateProxy.h"
#include "binding/TesseraConnectionDelegate.h"

class TesseraConnectionDelegateProxy final : public DelegateProxy, public TesseraConnectionDelegate {
 public:
  static std::shared_ptr<TesseraConnectionDelegateProxy> create() {
    return std::shared_ptr<TesseraConnectionDelegateProxy>(new TesseraConnectionDelegateProxy);
  }

  // The connection that owns the proxy, the sender of its calls; set once, before any call.
  void setOwner(std::weak_ptr<TesseraConnection> owner) { m_owner = std::move(owner); }

  const std::weak_ptr<TesseraConnectionDelegate>& realTesseraConnectionDelegate() const {
    return m_realTsConnectionDelegate;
  }
  void setRealTesseraConnectionDelegate(std::weak_ptr<TesseraConnectionDelegate> delegate) {
    m_realTsConnectionDelegate = std::move(delegate);
  }

  void tesseraConnectionLoginDidSucceed(TesseraConnection& connection, const Json::Value& config) override;
  void tesseraConnectionDidFail(TesseraConnection& connection, int error, const Json::Value& response) override;
  void tesseraConnectionDidDisconnect(TesseraConnection& connection) override;

 private:
  TesseraConnectionDelegateProxy() = default;

  std::weak_ptr<TesseraConnection> m_owner;
  std::weak_ptr<TesseraConnectionDelegate> m_realTsConnectionDelegate;
};

