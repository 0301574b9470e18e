#include "tools/session-runner/RunnerController.h"

#include <chrono>

#include "device/runloop/MainLoop.h"
#include "engine/broker/Connection.h"
#include "engine/platform/Base.h"
#include "engine/session/client.h"
#include "engine/view/TouchHandler.h"
#include "tools/session-runner/RunnerView.h"

namespace farview::runner {

std::mutex& hookLock() {
  static std::mutex lock;
  return lock;
}

RunnerController::RunnerController(Tessera::Platform& platform, device::MainLoop& loop, SessionEvents& events)
    : Controller(&platform),
      m_platform(platform),
      m_loop(loop),
      m_events(events),
      m_mainThread(std::this_thread::get_id()) {}

RunnerController::~RunnerController() { *m_alive = false; }

void RunnerController::post(std::function<void()> call) {
  m_loop.post([alive = m_alive, call = std::move(call)] {
    if (*alive) call();
  });
}

Tessera::TouchHandler* RunnerController::createTouchHandler(Tessera::View&, Tessera::GestureResponder& responder) {
  return new Tessera::TouchHandler(m_platform, responder);
}

void RunnerController::onAssignedConnection(Tessera::Connection& connection) {
  std::lock_guard<std::mutex> lock(hookLock());
  TESSERA_ASSERT(client_get_user_data(connection.getClient()) == nullptr);
  client_set_user_data(connection.getClient(), this);
  m_awaitingStop = false;
}

void RunnerController::onUnassigningConnection(Tessera::Connection& connection) { cutHooks(connection.getClient()); }

void RunnerController::cutHooks() {
  if (getConnection() != nullptr) cutHooks(getConnection()->getClient());
}

void RunnerController::cutHooks(ClientHandle client) {
  std::unique_lock<std::mutex> lock(hookLock());
  if (m_awaitingStop) {
    // The stop of a session whose failure was handed on is handed on too: wait for its clean-up,
    // whose last step posts it, with the lock released (the clean-up takes the session client's lock,
    // then this one).
    lock.unlock();
    while (client_is_running(client)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  TESSERA_ASSERT(client_get_user_data(client) == this || client_get_user_data(client) == nullptr);
  client_set_user_data(client, nullptr);
  m_awaitingStop = false;
}

void RunnerController::setDisplay(RunnerView* display) {
  std::lock_guard<std::mutex> lock(hookLock());
  m_display = display;
}

void RunnerController::hookRefreshView() {
  // The decoder thread refreshes after each published picture; the main thread after the handshake
  // and each viewport. Drawing follows the display tick, which draws when asked to.
  if (!onMainThread()) ++m_framesDecoded;
  if (m_display != nullptr) m_display->setNeedsDisplay();
}

void RunnerController::hookServerMessage(const unsigned char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  std::vector<uint8_t> copy(bytes, bytes + length);
  post([this, copy = std::move(copy)] { m_events.onServerMessage(copy); });
}

void RunnerController::hookConnectionFailed() {
  // The user data is set only while a connection is attached, so there is one to report on.
  m_awaitingStop = true;
  post([this] { m_events.onSocketFailed(); });
}

void RunnerController::hookClientStopped() {
  m_awaitingStop = false;
  post([this] { m_events.onSessionClientStopped(); });
}

void RunnerController::hookTopWindowChanged(int) {
  // Main thread, while drawing: refit the page on the next turn of the loop.
  post([this] { onViewResized(); });
}

}  // namespace farview::runner
