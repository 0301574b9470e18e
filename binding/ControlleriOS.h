#pragma once
// The engine's gesture controller as the device holds it: the platform operations of a
// TesseraViewController. It makes the binding's touch handler, keeps the page, view and connection it
// is given alive while they are attached, points the attached session client's user data here (under
// the hook lock) and cuts it again before a detached session client is stopped, fits a view that shows
// the launch image to its superview, and asks the page monitor about clicks.
// Threads: main thread, except the fields marked "hook lock", which the hooks read on the receive,
// decoder and main threads with Tessera::hookLock() held; they are written on the main thread under it.

#include <memory>

#include "binding/TouchHandleriOS.h"
#include "engine/view/Controller.h"

class TesseraConnection;
class TesseraPageInfo;
class TesseraView;
class TesseraViewController;

namespace Tessera {

class ControlleriOS : public Controller {
 public:
  explicit ControlleriOS(Platform* platform, TesseraViewController* viewController)
      : Controller(platform), owner(viewController), m_platform(platform) {}

  TesseraViewController* owner;  // not retained
  bool m_shouldHandleScrollToTopGesture = false;
  bool m_awaitingStop = false;  // hook lock: a socket failure was handed on, its stop not yet

  // The handler while a view is set (owned by the controller).
  TouchHandleriOS* touchHandler() const { return m_touchHandler; }
  // Hook lock: the connection whose session client reports here, and the view its pictures go to.
  TesseraConnection* hookConnection() const { return m_hookConnection; }
  TesseraView* hookView() const { return m_hookView; }
  // The main-thread retained view of slot 6 (null while none).
  const std::shared_ptr<TesseraView>& retainedView() const { return m_view; }

  // Clears the user data of `client` and the awaiting-stop flag (hook lock taken here); first waits
  // for the stop of a session whose failure was handed on, when `waitForStop`.
  void cutHooks(ClientHandle client, bool waitForStop);

 protected:
  TouchHandler* createTouchHandler(View& view, GestureResponder& responder) override;
  void onAssignedPageInfo(PageInfo& pageInfo) override;
  void onUnassigningPageInfo(PageInfo& pageInfo) override;
  void onAssignedView(View& view) override;
  void onUnassigningView(View& view) override;
  void onAssignedConnection(Connection& connection) override;
  void onUnassigningConnection(Connection& connection) override;
  void onSessionStarting() override;
  void onSessionStopped() override;
  bool shouldSendClick(int pageX, int pageY) override;

 private:
  // Fits a view that shows the launch image over its superview (zero without one).
  static void fitToSuperview(TesseraView& view);

  Platform* m_platform;
  TouchHandleriOS* m_touchHandler = nullptr;
  std::shared_ptr<TesseraPageInfo> m_page;              // retained while assigned
  std::shared_ptr<TesseraView> m_view;                  // retained while assigned
  std::shared_ptr<TesseraConnection> m_connection;      // retained while assigned
  TesseraConnection* m_hookConnection = nullptr;        // hook lock
  TesseraView* m_hookView = nullptr;                    // hook lock
};

}  // namespace Tessera
