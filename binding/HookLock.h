#pragma once
// The process-wide hook lock of the platform binding. It guards the user-data pointer of every session
// client and what the view controllers keep for their hooks (the awaiting-stop flag, the failing
// connection, the view to refresh). Lock order: a session client's recursive mutex, its display mutex
// and the decoder's mutex each come before it. Off the main thread a hook holds it until it has posted
// its callback; the main thread never holds it while it calls out, waits or calls the engine.
// Threads: any thread.

#include <mutex>

#include "engine/session/ClientHandle.h"

namespace Tessera {

std::mutex& hookLock();

// Waits, with `lock` released, until the session client's receive thread has finished its clean-up
// (whose last step hands on the stop); `lock` is held again on return. Bounded: once a socket failure
// was handed on, the clean-up waits for nothing on the main thread.
void waitUntilClientStopped(std::unique_lock<std::mutex>& lock, ClientHandle client);

}  // namespace Tessera
