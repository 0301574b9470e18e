#pragma once
// What the three delegate proxies share: the rule that brings every delegate call to the main thread.
// An API object never calls the application's delegate itself; it calls its proxy, which implements
// the same interface:
// - On the main thread the call runs at once, with exactly the arguments given, on the real delegate
//   read at that moment (none: the call is dropped).
// - From any other thread the call is posted to the main loop without waiting. The posted call owns
//   copies of its arguments and strong references to its sender and to the proxy; the real delegate
//   is read when it runs, so a delegate replaced before delivery receives it, and one gone by then
//   counts as none. Calls posted from one thread arrive in the order posted; a call made on the main
//   thread runs before calls posted earlier that still wait.
// - The sender stays alive until the next turn of the main loop after its call: an application that
//   lets it go inside the call does not pull it from under the engine, which is still inside it. Its
//   last reference is never dropped off the main thread.
// Threads: `deliver` and `invokeAsynchronouslyOnMainThread` on any thread; `invoke`, the posted calls
// and the subclasses' real delegates on the main thread only. No lock: off the main thread a proxy
// reads nothing but its owner's weak reference, set once before any call.

#include <functional>
#include <memory>

#include "binding/MainThread.h"
#include "engine/platform/Base.h"

class DelegateProxy : public std::enable_shared_from_this<DelegateProxy> {
 public:
  virtual ~DelegateProxy() = default;
  DelegateProxy(const DelegateProxy&) = delete;
  DelegateProxy& operator=(const DelegateProxy&) = delete;

  // Posts call to run on the main thread and returns at once; the proxy lives until it has run.
  void invokeAsynchronouslyOnMainThread(std::function<void()> call);
  // Runs a posted call (main thread).
  void invoke(const std::function<void()>& call);

 protected:
  DelegateProxy() = default;

  // The delivery rule. sender: the API object the call is about, kept as above (null: none, or one
  // that is being destroyed, which only happens on the main thread). call: reads the real delegate
  // and calls it.
  void deliver(std::shared_ptr<const void> sender, std::function<void()> call);

  // The delivery rule for a call about sender, the proxy's owner (owner: its weak reference).
  template <typename Sender>
  void deliverFrom(const std::weak_ptr<Sender>& owner, Sender& sender, std::function<void()> call) {
    std::shared_ptr<Sender> kept = owner.lock();
    // A sender that cannot be kept is being destroyed, which happens on the main thread, where its
    // call runs at once. Elsewhere nothing would be left to deliver it with.
    if (!kept && !Tessera::isMainThread()) return;
    TESSERA_ASSERT(!kept || kept.get() == &sender);
    deliver(std::move(kept), std::move(call));
  }
};

