// The seven hooks through which the session engine reaches the application. Each finds the view
// controller through the session client's user data (its Tessera::ControlleriOS), read under the hook
// lock; without it (no connection attached, the session was detached, or the view controller is being
// taken down) a hook does nothing. Off the main thread a hook holds the lock until it has handed its
// callback to a proxy, which posts it; on the main thread it releases the lock before calling out.
// A posted call keeps the view controller by a strong reference moved into it (a view controller whose
// destruction began cannot be kept, and gets nothing). Built once per program as an object library.

#include <cstdarg>
#include <memory>
#include <mutex>

#include "binding/HookLock.h"
#include "binding/MainThread.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraView.h"
#include "binding/TesseraViewController.h"
#include "engine/platform/hooks.h"
#include "engine/session/client.h"

using Tessera::ControlleriOS;

namespace {

// Hook lock held.
ControlleriOS* controllerOf(ClientHandle client) {
  return client == nullptr ? nullptr : static_cast<ControlleriOS*>(client_get_user_data(client));
}

// The view controller of a controller found under the hook lock, kept; null once its destruction began.
std::shared_ptr<TesseraViewController> keep(ControlleriOS& controller) { return controller.owner->weakSelf().lock(); }

// Runs `call` with the view controller on a later turn of the main loop; the posted call owns the only
// reference this side keeps.
template <typename F>
void postWith(std::shared_ptr<TesseraViewController> viewController, F call) {
  Tessera::performOnMainThread([viewController = std::move(viewController), call = std::move(call)]() mutable {
    call(*viewController);
    Tessera::releaseOnNextTurn(std::move(viewController));
  });
}

}  // namespace

void platform_refresh_view(ClientHandle client) {
  std::lock_guard<std::mutex> lock(Tessera::hookLock());
  ControlleriOS* controller = controllerOf(client);
  // The view is kept alive by the controller while it is set there, under this lock; its refresh only
  // reads atomics and posts.
  if (controller != nullptr && controller->hookView() != nullptr) controller->hookView()->refresh();
}

void platform_server_message(ClientHandle client, const unsigned char* bytes, int length) {
  if (bytes == nullptr || length <= 0) return;
  std::lock_guard<std::mutex> lock(Tessera::hookLock());
  ControlleriOS* controller = controllerOf(client);
  if (controller == nullptr) return;
  TesseraViewController& viewController = *controller->owner;
  viewController.tesseraDelegateProxy()->tesseraDidReceiveServerMessage(viewController,
                                                                         std::vector<uint8_t>(bytes, bytes + length));
}

void platform_connection_failed(ClientHandle client) {
  std::lock_guard<std::mutex> lock(Tessera::hookLock());
  ControlleriOS* controller = controllerOf(client);
  // The connection whose client failed, kept with the user data: the controller's current connection
  // may already be another one.
  if (controller == nullptr || controller->hookConnection() == nullptr) return;
  TesseraConnection& connection = *controller->hookConnection();
  controller->m_awaitingStop = true;
  connection.delegateProxy()->tesseraConnectionDidFail(connection, 4, Json::Value());
}

void platform_client_stopped(ClientHandle client) {
  std::lock_guard<std::mutex> lock(Tessera::hookLock());
  ControlleriOS* controller = controllerOf(client);
  if (controller == nullptr) return;
  controller->m_awaitingStop = false;
  // Posted also on the main thread, where it runs inside the clean-up: the application's answer may
  // release the connection, which would destroy the session client there.
  std::shared_ptr<TesseraViewController> viewController = keep(*controller);
  if (!viewController) return;
  postWith(std::move(viewController),
           [](TesseraViewController& c) { c.tesseraDelegateProxy()->tesseraDidStop(c); });
}

void platform_top_window_changed(ClientHandle client, int topWindow) {
  std::shared_ptr<TesseraViewController> viewController;
  {
    std::lock_guard<std::mutex> lock(Tessera::hookLock());
    ControlleriOS* controller = controllerOf(client);
    if (controller == nullptr) return;
    viewController = keep(*controller);
  }
  if (!viewController) return;
  // Called while the tick holds the display lock; the refit takes the session's recursive mutex, which
  // a clean-up may hold while it waits for the display lock: both go to the next turn.
  postWith(std::move(viewController), [topWindow](TesseraViewController& c) {
    c.tesseraDelegateProxy()->tesseraTopPageDidChange(c, topWindow);
    c.onViewFrameResized();
  });
}

void platform_mouse_clicked(ClientHandle client, int x, int y) {
  std::shared_ptr<TesseraDelegateProxy> proxy;
  {
    std::lock_guard<std::mutex> lock(Tessera::hookLock());
    ControlleriOS* controller = controllerOf(client);
    if (controller == nullptr) return;
    proxy = controller->owner->tesseraDelegateProxy();
  }
  proxy->tesseraMouseClickedAtX(x, y);
}

void platform_log(ClientHandle client, const char* format, ...) {
  std::lock_guard<std::mutex> lock(Tessera::hookLock());
  ControlleriOS* controller = controllerOf(client);
  if (controller == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  // Always posted to the delegate's log road; never blocks.
  controller->owner->tesseraDelegateProxy()->logv(format, arguments);
  va_end(arguments);
}
