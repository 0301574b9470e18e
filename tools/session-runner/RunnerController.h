#pragma once
// The session runner's view controller: the engine's gesture controller with the platform operations
// a headless device needs, and the place where the session client's hooks reach the runner. While a
// connection is attached, its session client's user data points here (set under the hook lock when
// the connection is attached, cleared under it when the connection is detached or the runner stops
// the session itself); a hook without that pointer does nothing.
// Threads: made, attached, detached and destroyed on the main thread. The hook entry points run on
// the thread of the hook (receive, decoder or main thread) with the hook lock held: off the main
// thread they only post to the main loop and count. The hook lock guards every session client's user
// data and m_awaitingStop; it is taken after the session client's own locks and never held on the
// main thread while it waits for a session client.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/view/Controller.h"

namespace farview::device {
class MainLoop;
}

namespace farview::runner {

class RunnerView;

// What the runner hears of a session; called on the main thread, in the order the hooks ran.
class SessionEvents {
 public:
  virtual void onServerMessage(const std::vector<uint8_t>& bytes) = 0;
  // The running session's socket failed (failure code 4); its stop follows.
  virtual void onSocketFailed() = 0;
  // The session client finished its clean-up: the last event of a session.
  virtual void onSessionClientStopped() = 0;

 protected:
  ~SessionEvents() = default;
};

// The process-wide hook lock.
std::mutex& hookLock();

class RunnerController : public Tessera::Controller {
 public:
  RunnerController(Tessera::Platform& platform, device::MainLoop& loop, SessionEvents& events);
  // Events posted but not yet delivered are dropped.
  ~RunnerController();

  // Cuts the current connection's hooks: no hook of its session client reaches the runner afterwards.
  // For the runner's own stop, before the session client is stopped.
  void cutHooks();

  // Pictures the decoder published while the hooks were live.
  uint64_t framesDecoded() const { return m_framesDecoded.load(); }
  // The view that every refresh hook asks to draw (main thread, before a connection is attached;
  // null: none).
  void setDisplay(RunnerView* display);

  // Hook entry points (RunnerHooks.cpp), with the hook lock held.
  void hookRefreshView();
  void hookServerMessage(const unsigned char* bytes, int length);
  void hookConnectionFailed();
  void hookClientStopped();
  void hookTopWindowChanged(int topWindow);

 protected:
  Tessera::TouchHandler* createTouchHandler(Tessera::View& view, Tessera::GestureResponder& responder) override;
  void onAssignedPageInfo(Tessera::PageInfo&) override {}
  void onUnassigningPageInfo(Tessera::PageInfo&) override {}
  void onAssignedView(Tessera::View&) override {}
  void onUnassigningView(Tessera::View&) override {}
  void onAssignedConnection(Tessera::Connection& connection) override;
  void onUnassigningConnection(Tessera::Connection& connection) override;
  void onSessionStarting() override {}
  void onSessionStopped() override {}
  bool shouldSendClick(int, int) override { return true; }

 private:
  bool onMainThread() const { return std::this_thread::get_id() == m_mainThread; }
  // Runs `call` on the main loop unless this controller is gone by then.
  void post(std::function<void()> call);
  // Clears the client's user data under the hook lock, first waiting for the stop of a session whose
  // socket failure was handed on.
  void cutHooks(ClientHandle client);

  Tessera::Platform& m_platform;
  device::MainLoop& m_loop;
  SessionEvents& m_events;
  const std::thread::id m_mainThread;
  // Cleared by the destructor; posted events check it on the main thread.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  bool m_awaitingStop = false;  // hook lock: a socket failure was handed on, its stop not yet
  std::atomic<uint64_t> m_framesDecoded{0};
  RunnerView* m_display = nullptr;  // hook lock
};

}  // namespace farview::runner
