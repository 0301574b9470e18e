/*
 * Binds the application's view controller to the engine controller, ControlleriOS. initInternal
 * sets up the private data, the delegate proxy and a first page. The setters route the view,
 * connection, page and scroll-to-top choice into the engine controller. Keys, commands and touches
 * go to the running client or to the touch handler. Teardown first clears the awaiting-stop flag
 * and the client's user data under the hook lock, then detaches and drops the rest. Most members
 * go through cppController, so initInternal must run once before them.
 */
#include "binding/TesseraViewController.h"

#include "binding/ClientMonitor.h"
#include "binding/HookLock.h"
#include "binding/PlatformiOS.h"
#include "binding/TesseraConnection.h"
#include "binding/TesseraPageInfo.h"
#include "binding/TesseraView.h"
#include "device/ui/View.h"
#include "engine/session/Scancodes.h"
#include "engine/session/client.h"

TesseraViewController::TesseraViewController() = default;

void TesseraViewController::initInternal() {
  TESSERA_ASSERT(!_private);
  // shared_from_this needs the object to be owned by a shared_ptr already when initInternal runs;
  // m_self then keeps a strong reference to it.
  m_self = strongSelf();
  _private = std::make_unique<TesseraViewControllerPrivateData>(&Tessera::PlatformiOS::instance(), this);
  _private->delegateProxy = TesseraDelegateProxy::create();
  // The proxy learns its owner here, before any delegate call can reach it.
  _private->delegateProxy->setOwner(weakSelf());
  const std::shared_ptr<TesseraPageInfo> page = TesseraPageInfo::pageInfo();
  _private->controller.setPageInfo(&page->cppPageInfo());
}

TesseraViewController::~TesseraViewController() {
  if (!_private) return;
  Tessera::ControlleriOS& controller = _private->controller;
  {
    // First: no hook reaches this view controller any more, and it waits for no stop.
    std::lock_guard<std::mutex> lock(Tessera::hookLock());
    controller.m_awaitingStop = false;
    if (ClientHandle client = controller.getClient()) client_set_user_data(client, nullptr);
  }
  // Detaching runs only after the lock scope has closed, so it never runs while the hook lock is
  // held.
  controller.detachAll();
  // The proxy is released explicitly, before the private data that holds it.
  _private->delegateProxy.reset();
  _private.reset();
}

Tessera::ControlleriOS& TesseraViewController::cppController() const {
  return TESSERA_NON_NULL(_private.get())->controller;
}

const std::shared_ptr<TesseraDelegateProxy>& TesseraViewController::tesseraDelegateProxy() const {
  TESSERA_ASSERT(_private && _private->delegateProxy);
  return _private->delegateProxy;
}

std::shared_ptr<TesseraViewController> TesseraViewController::strongSelf() {
  return std::static_pointer_cast<TesseraViewController>(shared_from_this());
}

void TesseraViewController::setView(std::shared_ptr<farview::device::View> view) {
  // Only a TesseraView hands its core to the engine controller; any other view is still set on the
  // base class, but the engine's view is left unchanged.
  if (auto* tessera = dynamic_cast<TesseraView*>(view.get())) cppController().setView(&tessera->cppView());
  ViewController::setView(std::move(view));
}

void TesseraViewController::onViewFrameResized() { cppController().onViewResized(); }

TesseraView* TesseraViewController::tesseraView() const {
  Tessera::View* view = cppController().getView();
  // The cast to ViewiOS assumes the engine view was installed by setView above, which only ever
  // passes a ViewiOS.
  return view != nullptr ? static_cast<Tessera::ViewiOS*>(view)->view() : nullptr;
}

std::shared_ptr<TesseraConnection> TesseraViewController::tesseraConnection() const {
  Tessera::Connection* connection = cppController().getConnection();
  if (connection == nullptr) return nullptr;
  // Returns the wrapper that owns the engine connection through its shared_from_this, so that
  // wrapper must be held by a shared_ptr.
  return static_cast<Tessera::ConnectioniOS*>(connection)->owner->shared_from_this();
}

void TesseraViewController::setTesseraConnection(const std::shared_ptr<TesseraConnection>& connection) {
  Tessera::ControlleriOS& controller = cppController();
  controller.setConnection(connection ? &connection->cppConnection() : nullptr);
  // Only a non-null connection registers this controller with the ClientMonitor; clearing the
  // connection leaves any earlier registration as it was.
  if (connection) ClientMonitor::get().setController(strongSelf());
  TESSERA_ASSERT(controller.touchHandler() != nullptr);
  // Touches in progress are cancelled on every change, including when the connection is cleared.
  controller.touchHandler()->cancelAllTouches();
}

void TesseraViewController::setTesseraDelegate(std::weak_ptr<TesseraDelegate> delegate) {
  tesseraDelegateProxy()->setRealTesseraDelegate(std::move(delegate));
}

TesseraPageInfo* TesseraViewController::currentPage() const {
  Tessera::PageInfo* page = cppController().getPageInfo();
  return page != nullptr ? static_cast<Tessera::PageInfoiOS*>(page)->owner : nullptr;
}

void TesseraViewController::setCurrentPage(TesseraPageInfo* page) {
  cppController().setPageInfo(page != nullptr ? &page->cppPageInfo() : nullptr);
}

bool TesseraViewController::scrollsToTop() const {
  const Tessera::ControlleriOS& controller = cppController();
  // Whenever a touch handler exists, its setting must agree with the controller's flag.
  TESSERA_ASSERT(controller.touchHandler() == nullptr ||
                 controller.touchHandler()->isScrollToTopGestureHandled() == controller.m_shouldHandleScrollToTopGesture);
  return controller.m_shouldHandleScrollToTopGesture;
}

void TesseraViewController::setScrollsToTop(bool handled) {
  Tessera::ControlleriOS& controller = cppController();
  controller.m_shouldHandleScrollToTopGesture = handled;
  // Without a touch handler, the flag alone records the choice.
  if (controller.touchHandler() != nullptr) controller.touchHandler()->setScrollToTopGestureHandled(handled);
  TESSERA_ASSERT(scrollsToTop() == handled);
}

ClientHandle TesseraViewController::runningClient() const {
  ClientHandle client = cppController().getClient();
  // A client that exists but is not running counts as none, so the send methods below drop their
  // events without notice.
  return client != nullptr && client_is_running(client) ? client : nullptr;
}

void TesseraViewController::sendScancodeEvent(int scancode) {
  if (ClientHandle client = runningClient()) client_key_event(client, scancode);
}

void TesseraViewController::sendUnicodeEvent(uint32_t character) {
  if (ClientHandle client = runningClient()) client_unicode_event(client, character);
}

void TesseraViewController::sendCommand(const std::string& text) {
  if (ClientHandle client = runningClient()) client_command(client, text.c_str());
}

void TesseraViewController::sendScrollToTop() { cppController().scrollToTop(); }
void TesseraViewController::scrollX(float dx, float dy) { cppController().pan(dx, dy); }
void TesseraViewController::sendMouseClickX(float x, float y, int buttons) {
  cppController().sendMouseClick(x, y, buttons);
}
void TesseraViewController::sendMouseMoveX(float x, float y) { cppController().sendMouseMove(x, y); }

const unsigned char* TesseraViewController::convertUnicodeToScancode(char16_t character) {
  return client_unicode_to_scancode(character);
}

Tessera::TouchHandleriOS* TesseraViewController::touchHandlerForTouches() const {
  // Touches are ignored until a connection is set; once there is a connection, a touch handler
  // must exist.
  if (cppController().getConnection() == nullptr) return nullptr;
  TESSERA_ASSERT(cppController().touchHandler() != nullptr);
  return cppController().touchHandler();
}

void TesseraViewController::touchesBegan(const farview::device::TouchSet& touches) {
  if (auto* handler = touchHandlerForTouches()) handler->touchesBegan(touches);
}
void TesseraViewController::touchesMoved(const farview::device::TouchSet& touches) {
  if (auto* handler = touchHandlerForTouches()) handler->touchesMoved(touches);
}
void TesseraViewController::touchesEnded(const farview::device::TouchSet& touches) {
  if (auto* handler = touchHandlerForTouches()) handler->touchesEnded(touches);
}
void TesseraViewController::touchesCancelled(const farview::device::TouchSet& touches) {
  if (auto* handler = touchHandlerForTouches()) handler->touchesCancelled(touches);
}

namespace farview::device {

// Searches depth-first, checking each view before its subviews and earlier subviews before later
// ones; returns nullptr when no view in the tree is first responder.
Responder* findFirstResponder(View& view) {
  if (view.isFirstResponder()) return &view;
  for (const std::shared_ptr<View>& sub : view.subviews()) {
    if (Responder* found = findFirstResponder(*sub)) return found;
  }
  return nullptr;
}

}  // namespace farview::device
