/*
 * Forwards the three connection delegate calls in one way. Each builds a closure that holds the
 * sender as a raw pointer plus copies of the arguments, and hands it to deliverFrom with the
 * owning connection. The closure calls the real delegate only if its weak reference still locks.
 */
#include "binding/TesseraConnectionDelegateProxy.h"

void TesseraConnectionDelegateProxy::tesseraConnectionLoginDidSucceed(TesseraConnection& connection,
                                                                      const Json::Value& config) {
  TesseraConnection* const target = &connection;
  // config is captured by value, so the closure keeps its own Json::Value and does not depend on
  // the caller's object after this call returns.
  deliverFrom(m_owner, connection, [this, target, config] {
    if (const std::shared_ptr<TesseraConnectionDelegate> delegate = m_realTsConnectionDelegate.lock()) {
      delegate->tesseraConnectionLoginDidSucceed(*target, config);
    }
  });
}

void TesseraConnectionDelegateProxy::tesseraConnectionDidFail(TesseraConnection& connection, int error,
                                                              const Json::Value& response) {
  TesseraConnection* const target = &connection;
  deliverFrom(m_owner, connection, [this, target, error, response] {
    if (const std::shared_ptr<TesseraConnectionDelegate> delegate = m_realTsConnectionDelegate.lock()) {
      delegate->tesseraConnectionDidFail(*target, error, response);
    }
  });
}

void TesseraConnectionDelegateProxy::tesseraConnectionDidDisconnect(TesseraConnection& connection) {
  TesseraConnection* const target = &connection;
  deliverFrom(m_owner, connection, [this, target] {
    if (const std::shared_ptr<TesseraConnectionDelegate> delegate = m_realTsConnectionDelegate.lock()) {
      delegate->tesseraConnectionDidDisconnect(*target);
    }
  });
}

