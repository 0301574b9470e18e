#include "binding/DelegateProxy.h"

#include "binding/MainThread.h"

void DelegateProxy::invokeAsynchronouslyOnMainThread(std::function<void()> call) {
  Tessera::performOnMainThread([self = shared_from_this(), call = std::move(call)] { self->invoke(call); });
}

void DelegateProxy::invoke(const std::function<void()>& call) { call(); }

void DelegateProxy::deliver(std::shared_ptr<const void> sender, std::function<void()> call) {
  if (Tessera::isMainThread()) {
    call();
    Tessera::releaseOnNextTurn(std::move(sender));
    return;
  }
  invokeAsynchronouslyOnMainThread([sender = std::move(sender), call = std::move(call)] {
    call();
    Tessera::releaseOnNextTurn(sender);
  });
}

