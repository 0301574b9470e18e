/*
 * Provides the process-wide hook lock as a function-local static, and waits for a session client's
 * receive thread while that lock is released.
 */
#include "binding/HookLock.h"

#include <thread>

#include "engine/session/client.h"

namespace Tessera {

std::mutex& hookLock() {
  static std::mutex lock;
  return lock;
}

void waitUntilClientStopped(std::unique_lock<std::mutex>& lock, ClientHandle client) {
  lock.unlock();
  while (client_is_running(client)) std::this_thread::yield();
  lock.lock();
}

}  // namespace Tessera
