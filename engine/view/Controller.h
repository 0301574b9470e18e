#pragma once
// Joins one view core, the geometry of the current remote page and one connection. It starts the
// session client when the connection's login succeeds (or at once when a logged-in connection is
// attached), turns the touch handler's gestures into mouse, scroll, viewport and command messages,
// and owns the page geometry rules: panning inside the streamed picture and across the host display,
// zooming about the centre, refitting after a resize and the reset at session start.
// Abstract: the platform binding derives from it and implements the operations that create the touch
// handler and tell the platform about attachments and the session.
// Threads: main thread only. Touches, platform timers, connection callbacks and the application's
// calls all arrive there; the session client's threads never call the controller. No locks: the
// binding cuts the session client's link to the application before a detached client is stopped.

#include <memory>

#include "engine/broker/Connection.h"
#include "engine/platform/Platform.h"
#include "engine/session/ClientHandle.h"
#include "engine/view/GestureResponder.h"
#include "engine/view/PageGeometry.h"
#include "engine/view/Point.h"
#include "engine/view/TouchHandler.h"

namespace Tessera {

class PageInfo;
class View;

class Controller : public ConnectionListener, public GestureResponder, public PlatformSchedulerListener {
 public:
  // A double tap: a click this soon and this near the latest press goes to the pointer's position.
  static constexpr double DOUBLE_TAP_SECONDS = 0.5;
  static constexpr float DOUBLE_TAP_DISTANCE = 5.0f;
  // How long a lifted long press waits for a second touch that presses the button there.
  static constexpr float TOUCH_TIMER_SECONDS = 0.5f;

  explicit Controller(Platform* platform);
  // Everything must have been detached (detachAll) before.
  virtual ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Detaches page, view and connection without stopping the session client; the owner calls it
  // before destruction.
  void detachAll();
  // Each: the same object again does nothing; null detaches.
  void setPageInfo(PageInfo* pageInfo);
  void setView(View* view);
  void setConnection(Connection* connection);
  PageInfo* getPageInfo() const { return m_pageInfo; }
  View* getView() const { return m_view; }
  Connection* getConnection() const { return m_connection; }
  // The current connection's session client, or null without a connection.
  ClientHandle getClient() const;

  // The view changed size or orientation: refit the page and send the viewport.
  void onViewResized();
  // Moves the page by a finger step in view points.
  void pan(float dx, float dy);
  // Goes to the top of the page.
  void scrollToTop();
  // A click (button down and up) or a pointer move at a view point.
  void sendMouseClick(float x, float y, int buttons);
  void sendMouseMove(float x, float y);

  // ConnectionListener
  void onConnectionLoginSucceeded(Connection& connection, const Json::Value& config) override;
  void onConnectionFailed(Connection& connection, int error, const Json::Value* response) override;
  void onConnectionDisconnected(Connection& connection) override;

  // GestureResponder
  void onTouchBegan(const Touch& touch) override;
  void onTouchMoved(const Touch& touch) override;
  void onTouchEnded() override;
  void onTap(const Touch& touch) override;
  void onLongPress(const Touch& touch) override;
  void onTwoFingerTouchBegan(const Touch& touch) override;
  void onTwoFingerTouchMoved(const Touch& touch) override;
  void onTwoFingerTouchEnded() override;
  void onTwoFingerTap(const Touch& touch) override;
  void onSwipe(int direction) override;
  void onScrollToTop() override;
  void setScale(float scale) override;
  float getScale() override;
  bool isTwoFingerMoveScroll() override;

  // PlatformSchedulerListener: the touch timer.
  void onScheduledEvent(Platform& platform, unsigned eventId, int id, int param) override;

  // Two-finger-tap mode: 1 makes a two-finger tap click button value 4; anything else sends nothing.
  int twoFingerTap = 0;
  // Two-finger-move mode. 2: one finger drags with button 1 held, two fingers pan. 1: one finger pans,
  // a two-finger drag drags with button 1 held. Anything else: one finger pans, two-finger drags send
  // nothing.
  int twoFingerMove = 0;

 protected:
  // The platform's touch handler for a view, reporting to responder; owned by the controller.
  virtual TouchHandler* createTouchHandler(View& view, GestureResponder& responder) = 0;
  virtual void onAssignedPageInfo(PageInfo& pageInfo) = 0;
  virtual void onUnassigningPageInfo(PageInfo& pageInfo) = 0;
  virtual void onAssignedView(View& view) = 0;
  virtual void onUnassigningView(View& view) = 0;
  virtual void onAssignedConnection(Connection& connection) = 0;
  // Called before the detached connection's session client is stopped: the binding drops its link to
  // that client here.
  virtual void onUnassigningConnection(Connection& connection) = 0;
  // Just before the session client starts.
  virtual void onSessionStarting() = 0;
  // After the controller stopped the session client.
  virtual void onSessionStopped() = 0;
  // False suppresses a click or move at this page point.
  virtual bool shouldSendClick(int pageX, int pageY) = 0;

 private:
  // The current connection's client when its receive thread runs, else null.
  ClientHandle runningClient() const;
  // Sizes of the host display, the streamed picture and the view for the geometry rules.
  PageGeometry geometry(ClientHandle client) const;
  void sendViewport();
  void startSession();
  void pressAt(const Touch& touch);
  void cancelTouchTimer();
  // The page point of a click or move at (x, y): (0, 0), the pointer's position, for a double tap.
  bool clickPoint(float x, float y, PagePoint& point);

  Platform* m_platform;
  PageInfo* m_pageInfo = nullptr;                // current page geometry, not owned
  View* m_view = nullptr;                        // not owned
  Connection* m_connection = nullptr;            // current connection, not owned
  Connection* m_attachedConnection = nullptr;    // the connection this controller listens to
  std::unique_ptr<TouchHandler> m_touchHandler;  // exists exactly while a view is set
  unsigned m_touchTimer = Platform::INVALID_HANDLE;
  Point m_lastPress;             // view point of the latest press
  double m_lastPressTime = 0;    // getTime of the latest press
  bool m_pressed = false;        // a long press is active: the loupe shows, the pointer follows
  bool m_releasePending = false; // a long press's finger lifted and the touch timer runs
  bool m_buttonHeld = false;     // the remote mouse button 1 is held
  Point m_panRest;               // fractional scroll carried from one pan to the next
};

}  // namespace Tessera
