#include "binding/ControlleriOS.h"

#include "binding/ClientMonitor.h"
#include "binding/HookLock.h"
#include "binding/MainThread.h"
#include "binding/PageInfoiOS.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "binding/TesseraViewController.h"
#include "binding/ViewiOS.h"
#include "device/ui/WeakCall.h"
#include "engine/session/client.h"

namespace Tessera {

TouchHandler* ControlleriOS::createTouchHandler(View& view, GestureResponder& responder) {
  TesseraView* uiView = static_cast<ViewiOS&>(view).view();
  TESSERA_ASSERT(uiView != nullptr);
  m_touchHandler = new TouchHandleriOS(*m_platform, *uiView, responder);
  m_touchHandler->setScrollToTopGestureHandled(m_shouldHandleScrollToTopGesture);
  return m_touchHandler;
}

void ControlleriOS::onAssignedPageInfo(PageInfo& pageInfo) {
  TesseraPageInfo* page = static_cast<PageInfoiOS&>(pageInfo).owner;
  m_page = page->shared_from_this();
  ClientMonitor::get().onPage(page->name());
}

void ControlleriOS::onUnassigningPageInfo(PageInfo&) {
  // The engine still reads the page after this call: it goes on the next turn.
  releaseOnNextTurn(std::move(m_page));
}

void ControlleriOS::fitToSuperview(TesseraView& view) {
  view.setFrame(view.superview() != nullptr ? view.superview()->frame() : farview::device::Rect());
}

void ControlleriOS::onAssignedView(View& view) {
  TesseraView* uiView = static_cast<ViewiOS&>(view).view();
  TESSERA_ASSERT(uiView != nullptr);
  m_view = std::static_pointer_cast<TesseraView>(uiView->shared_from_this());
  {
    std::lock_guard<std::mutex> lock(hookLock());
    m_hookView = uiView;
  }
  if (uiView->displayBG()) {
    owner->d()->savedFrame = uiView->frame();
    fitToSuperview(*uiView);
  }
  // A frame change refits the page on the next turn of the loop, while the view controller lives.
  std::weak_ptr<TesseraViewController> weakOwner = owner->weakSelf();
  uiView->addFrameObserver(owner->strongSelf(), [weakOwner](farview::device::View& changed) {
    const std::shared_ptr<TesseraViewController> viewController = weakOwner.lock();
    if (!viewController || viewController->tesseraView() != &changed) return;
    farview::device::postWeak(PlatformiOS::instance().mainLoop(), viewController,
                              [](TesseraViewController& c) { c.onViewFrameResized(); });
  });
}

void ControlleriOS::onUnassigningView(View& view) {
  TesseraView* uiView = static_cast<ViewiOS&>(view).view();
  TESSERA_ASSERT(uiView != nullptr);
  uiView->removeObservers(owner);
  {
    std::lock_guard<std::mutex> lock(hookLock());
    m_hookView = nullptr;
  }
  m_touchHandler = nullptr;
  releaseOnNextTurn(std::move(m_view));
}

void ControlleriOS::onAssignedConnection(Connection& connection) {
  TesseraConnection* api = static_cast<ConnectioniOS&>(connection).owner;
  TESSERA_ASSERT(api != nullptr);
  m_connection = api->shared_from_this();
  std::lock_guard<std::mutex> lock(hookLock());
  TESSERA_ASSERT(client_get_user_data(connection.getClient()) == nullptr);
  client_set_user_data(connection.getClient(), this);
  m_awaitingStop = false;
  m_hookConnection = api;
}

void ControlleriOS::onUnassigningConnection(Connection& connection) {
  cutHooks(connection.getClient(), true);
  // The engine stops the session client and stops listening after this call: the connection goes on
  // the next turn.
  releaseOnNextTurn(std::move(m_connection));
}

void ControlleriOS::cutHooks(ClientHandle client, bool waitForStop) {
  std::unique_lock<std::mutex> lock(hookLock());
  // The stop of a session whose failure was handed on is handed on too.
  if (waitForStop && m_awaitingStop) waitUntilClientStopped(lock, client);
  TESSERA_ASSERT(client_get_user_data(client) == this || client_get_user_data(client) == nullptr);
  client_set_user_data(client, nullptr);
  m_awaitingStop = false;
  m_hookConnection = nullptr;
}

void ControlleriOS::onSessionStarting() {
  if (m_view && m_view->displayBG()) m_view->setFrame(owner->d()->savedFrame);
}

void ControlleriOS::onSessionStopped() {
  if (!m_view) return;
  if (m_view->displayBG()) fitToSuperview(*m_view);
  m_view->setNeedsDisplay();
}

bool ControlleriOS::shouldSendClick(int pageX, int pageY) { return ClientMonitor::get().mouseClickX(pageX, pageY); }

}  // namespace Tessera
