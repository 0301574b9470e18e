#include "binding/MainThread.h"

#include "binding/PlatformiOS.h"
#include "device/runloop/MainLoop.h"
#include "device/runloop/MainThread.h"

namespace Tessera {

bool isMainThread() { return farview::device::isMainThread(); }

void performOnMainThread(std::function<void()> call) { PlatformiOS::instance().mainLoop().post(std::move(call)); }

void releaseOnNextTurn(std::shared_ptr<const void> object) {
  if (!object) return;
  // The posted call owns the reference; it is dropped when the call has run on the main thread.
  performOnMainThread([object = std::move(object)] {});
}

}  // namespace Tessera
