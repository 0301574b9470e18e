/*
 * Binds one platform to an optional page, view and connection, and turns the touch handler's
 * gestures into mouse, scroll and command calls on the connection's session client. Each setter
 * detaches the old object first (running its onUnassigning hook), then attaches the new one,
 * keeping the view's page equal to m_pageInfo, and the touch handler exists exactly while a view
 * is set. Geometry changes go through PageGeometry on m_pageInfo and end with sendViewport.
 * Gestures share m_pressed, m_buttonHeld, m_releasePending and m_touchTimer. detachAll, or
 * clearing each setter, must run before destruction, as the destructor asserts.
 */
#include "engine/view/Controller.h"

#include "engine/platform/Base.h"
#include "engine/platform/hooks.h"
#include "engine/session/client.h"
#include "engine/view/ClipboardCommand.h"
#include "engine/view/PageInfo.h"
#include "engine/view/View.h"

namespace Tessera {

namespace {

// Button values of the mouse events the gestures send.
constexpr int BUTTON_NONE = 0;
constexpr int BUTTON_1 = 1;
constexpr int BUTTON_TWO_FINGER_TAP = 4;

// The text percent-escaped as a URL component.
std::string percentEncode(Platform& platform, const std::string& text) {
  // The URL object only serves as the platform's encoder and is freed on return.
  std::unique_ptr<PlatformUrl> url(TESSERA_NON_NULL(platform.createUrl("")));
  return url->encode(text);
}

}  // namespace

Controller::Controller(Platform* platform) : m_platform(TESSERA_NON_NULL(platform)) {}

// Every binding must already be cleared; this destructor does no detaching itself.
Controller::~Controller() {
  TESSERA_ASSERT(!m_pageInfo);
  TESSERA_ASSERT(!m_view);
  TESSERA_ASSERT(!m_connection);
  TESSERA_ASSERT(!m_touchHandler);
  TESSERA_ASSERT(m_touchTimer == Platform::INVALID_HANDLE);
}

// Unlike setConnection(nullptr), this never stops a running client; it only runs the hooks and
// drops the listener.
void Controller::detachAll() {
  if (m_pageInfo) {
    PageInfo* page = m_pageInfo;
    // Cleared before the hook runs, so anything the hook calls already finds no page.
    m_pageInfo = nullptr;
    if (m_view) m_view->setPageInfo(nullptr);
    onUnassigningPageInfo(*page);
  }
  setView(nullptr);
  if (m_connection) {
    m_connection = nullptr;
    if (Connection* attached = m_attachedConnection) {
      m_attachedConnection = nullptr;
      onUnassigningConnection(*attached);
      attached->removeListener(*this);
    }
  }
  // setView(nullptr) has already reset the handler when a view existed, so this only covers the
  // case with no view.
  m_touchHandler.reset();
  // Cancelling here means no pending long-press timer can reach onScheduledEvent after detaching.
  cancelTouchTimer();
}

void Controller::setPageInfo(PageInfo* pageInfo) {
  // Assigning the same page again repeats no hooks and sends no viewport.
  if (pageInfo == m_pageInfo) return;
  if (m_pageInfo) onUnassigningPageInfo(*m_pageInfo);
  m_pageInfo = pageInfo;
  // The view never keeps a page the binding may free once it is unassigned.
  if (m_view) m_view->setPageInfo(pageInfo);
  if (!pageInfo) return;
  // With a matching orientation the stored geometry still holds and is just sent; otherwise
  // onViewResized refits it and records the new orientation. With no view, nothing is sent.
  if (m_platform->getOrientation() == pageInfo->orientation) {
    sendViewport();
  } else if (m_view) {
    onViewResized();
  }
  onAssignedPageInfo(*pageInfo);
}

void Controller::setView(View* view) {
  if (view == m_view) return;
  if (m_view) {
    // Invariant: a touch handler exists exactly while a view is set.
    TESSERA_ASSERT(m_touchHandler);
    m_touchHandler.reset();
    onUnassigningView(*m_view);
    // The old view loses its page before its controller, so it never keeps a page it no longer
    // belongs to.
    m_view->setPageInfo(nullptr);
    m_view->setController(nullptr);
  }
  m_view = view;
  if (!view) return;
  view->setController(this);
  view->setPageInfo(m_pageInfo);
  if (m_pageInfo) {
    if (m_platform->getOrientation() == m_pageInfo->orientation) {
      sendViewport();
    } else {
      onViewResized();
    }
  }
  TESSERA_ASSERT(!m_touchHandler);
  // Created after the view has its page and viewport, so the first gesture meets settled geometry.
  m_touchHandler.reset(TESSERA_NON_NULL(createTouchHandler(*view, *this)));
  onAssignedView(*view);
}

void Controller::setConnection(Connection* connection) {
  if (connection == m_connection) return;
  // m_attachedConnection is tracked apart from m_connection so the listener is removed from the
  // connection it was added to.
  m_connection = connection;
  if (Connection* detached = m_attachedConnection) {
    m_attachedConnection = nullptr;
    // The binding first settles a session whose failure was already reported and cuts the client's
    // hooks, so the stop below reports nothing for a healthy session.
    onUnassigningConnection(*detached);
    ClientHandle client = detached->getClient();
    if (client_is_running(client)) {
      client_stop(client);
      onSessionStopped();
    }
    detached->removeListener(*this);
  }
  if (connection) {
    m_attachedConnection = connection;
    connection->addListener(*this);
    onAssignedConnection(*connection);
    // If the connection is not logged in yet this does nothing, and onConnectionLoginSucceeded
    // calls it again.
    startSession();
  }
}

ClientHandle Controller::getClient() const { return m_connection ? m_connection->getClient() : nullptr; }

ClientHandle Controller::runningClient() const {
  ClientHandle client = getClient();
  return client_is_running(client) ? client : nullptr;
}

// A snapshot of host display and destination sizes from the client and view sizes in points and
// pixels; a view is required.
PageGeometry Controller::geometry(ClientHandle client) const {
  TESSERA_ASSERT(m_view);
  PageGeometry g;
  g.hostWidth = static_cast<float>(client_host_display_width(client));
  g.hostHeight = static_cast<float>(client_host_display_height(client));
  g.destWidth = static_cast<float>(client_host_dest_width(client));
  g.destHeight = static_cast<float>(client_host_dest_height(client));
  g.viewWidth = m_view->width();
  g.viewHeight = m_view->height();
  g.viewPixelWidth = m_view->pixelWidth();
  g.viewPixelHeight = m_view->pixelHeight();
  return g;
}

void Controller::sendViewport() {
  ClientHandle client = getClient();
  // Called after every geometry change; it quietly skips until a client, page and view all exist.
  if (!client_exists(client) || !m_pageInfo || !m_view) return;
  Viewport v = viewportOf(*m_pageInfo, m_view->pixelWidth(), m_view->pixelHeight());
  client_viewport_event(client, v.srcX, v.srcY, v.srcWidth, v.srcHeight, v.viewWidth, v.viewHeight);
}

// Starts only an existing, stopped client on a connected connection. Geometry is reset only with
// both page and view; the clipboard is always sent before client_start. The argument may hold 254
// - 14 = 240 characters, the length of "set_clipboard " taken off the limit.
void Controller::startSession() {
  if (!m_connection) return;
  ClientHandle client = m_connection->getClient();
  if (!client_exists(client) || client_is_running(client) || !m_connection->isConnected()) return;
  if (m_pageInfo && m_view) {
    onSessionStarting();
    client_supports_yuv(client, m_view->supportsYuv());
    geometry(client).reset(*m_pageInfo);
    sendViewport();
  }
  std::string clipboard = clipboardCommandArgument(percentEncode(*m_platform, m_platform->getClipboard()));
  client_command_with_format(client, "set_clipboard %s", clipboard.c_str());
  client_start(client);
}

void Controller::onViewResized() {
  // The reset flag is set even when no running client allows a refit.
  if (m_view) m_view->setResetFlag(true);
  ClientHandle client = runningClient();
  if (!client || !m_pageInfo || !m_view) return;
  PageGeometry g = geometry(client);
  if (!g.isUsable()) return;  // no host display size yet, or a view not laid out
  // Stored so later setPageInfo or setView calls see a matching orientation and only resend the
  // viewport.
  m_pageInfo->orientation = m_platform->getOrientation();
  g.fit(*m_pageInfo);
  m_pageInfo->clientOffsetX = m_pageInfo->clientOffsetY = 0;
  sendViewport();
}

void Controller::setScale(float scale) {
  ClientHandle client = runningClient();
  if (!client || !m_pageInfo || !m_view) return;
  // A scale of 0, negative or not finite is ignored: a gesture never stops the program.
  if (geometry(client).zoom(*m_pageInfo, scale)) sendViewport();
}

// 1 when no page is assigned.
float Controller::getScale() { return m_pageInfo ? m_pageInfo->scale : 1.0f; }

bool Controller::isTwoFingerMoveScroll() { return twoFingerMove == 2; }

void Controller::pan(float dx, float dy) {
  ClientHandle client = runningClient();
  if (!client || !m_pageInfo || !m_view) return;
  // m_panRest is passed by reference and carried between pan calls; scrollX/scrollY scroll the
  // remote page while sourceMoved shifts the shown region.
  PageGeometry::PanStep step = geometry(client).pan(*m_pageInfo, m_panRest, dx, dy);
  if (step.scrollX != 0 || step.scrollY != 0) client_scroll(client, step.scrollX, step.scrollY);
  if (step.sourceMoved) sendViewport();
}

void Controller::scrollToTop() {
  if (!runningClient() || !m_pageInfo || !m_view) return;
  if (PageGeometry::scrollToTop(*m_pageInfo, m_panRest)) sendViewport();
}

// Callers guarantee m_pageInfo. Squared distances avoid a root: dx 3, dy 4 gives 25, compared with
// DOUBLE_TAP_DISTANCE squared. A close, quick second press is sent as page point (0, 0) and then
// passed to shouldSendClick.
bool Controller::clickPoint(float x, float y, PagePoint& point) {
  if (!pagePointOf(*m_pageInfo, x, y, point)) return false;
  float dx = x - m_lastPress.x;
  float dy = y - m_lastPress.y;
  if (m_platform->getTime() - m_lastPressTime < DOUBLE_TAP_SECONDS &&
      dx * dx + dy * dy < DOUBLE_TAP_DISTANCE * DOUBLE_TAP_DISTANCE) {
    point = PagePoint{0, 0};
  }
  return shouldSendClick(point.x, point.y);
}

void Controller::sendMouseClick(float x, float y, int buttons) {
  ClientHandle client = runningClient();
  PagePoint point;
  if (!client || !m_pageInfo || !clickPoint(x, y, point)) return;
  // A click is a press with the given buttons followed at once by a release at the same page
  // point.
  platform_mouse_clicked(client, truncateToInt(x), truncateToInt(y));
  client_mouse_event(client, point.x, point.y, 0, buttons, 0);
  client_mouse_event(client, point.x, point.y, 0, BUTTON_NONE, 0);
}

void Controller::sendMouseMove(float x, float y) {
  ClientHandle client = runningClient();
  PagePoint point;
  if (!client || !m_pageInfo || !clickPoint(x, y, point)) return;
  client_mouse_event(client, point.x, point.y, 0, BUTTON_NONE, 0);
}

// Records the press for the double-tap test and the loupe, then sends a move carrying button 1
// only while a press is held.
void Controller::pressAt(const Touch& touch) {
  ClientHandle client = runningClient();
  if (!client || !m_pageInfo) return;
  TESSERA_ASSERT(m_view);  // touches come from the touch handler, which exists only with a view
  m_lastPress = Point{touch.x, touch.y};
  m_view->loupeX = touch.x;
  m_view->loupeY = touch.y;
  m_lastPressTime = m_platform->getTime();
  PagePoint point;
  if (pagePointOf(*m_pageInfo, touch.x, touch.y, point)) {
    client_mouse_event(client, point.x, point.y, 0, m_buttonHeld ? BUTTON_1 : BUTTON_NONE, 0);
  }
}

void Controller::cancelTouchTimer() {
  if (m_touchTimer != Platform::INVALID_HANDLE) {
    m_platform->unschedule(m_touchTimer);
    m_touchTimer = Platform::INVALID_HANDLE;
  }
}

void Controller::onTouchBegan(const Touch& touch) {
  // In two-finger scroll mode a one-finger touch starts a held press at once.
  if (twoFingerMove == 2) {
    m_buttonHeld = m_pressed = true;
    return;
  }
  if (m_releasePending) {
    // A second touch soon after a long press presses button 1 where it lands.
    cancelTouchTimer();
    if (m_pressed) m_buttonHeld = true;
    pressAt(touch);
  }
}

void Controller::onTouchMoved(const Touch& touch) {
  if (m_pressed) {
    pressAt(touch);
  } else if (twoFingerMove != 2) {
    pressAt(touch);
    pan(touch.x - touch.prevX, touch.y - touch.prevY);
  }
}

// A held press is released now. Otherwise the long press waits TOUCH_TIMER_SECONDS for a second
// touch, which onTouchBegan turns into a button press.
void Controller::onTouchEnded() {
  ClientHandle client = runningClient();
  if (!client || !m_pressed) return;
  if (m_buttonHeld) {
    client_mouse_event(client, 0, 0, 0, BUTTON_NONE, 0);
    if (m_view) m_view->loupeEnabled = false;
    m_buttonHeld = m_releasePending = m_pressed = false;
  } else {
    cancelTouchTimer();
    // The id is kept so onScheduledEvent acts only on this timer.
    m_touchTimer = m_platform->schedule(this, 0, 0, TOUCH_TIMER_SECONDS, false);
    m_releasePending = true;
  }
}

void Controller::onTap(const Touch& touch) { sendMouseClick(touch.x, touch.y, BUTTON_1); }

// Only the first long press of a gesture enables the loupe and sends a move without buttons; later
// ones just move the loupe.
void Controller::onLongPress(const Touch& touch) {
  ClientHandle client = runningClient();
  if (!client || !m_pageInfo) return;
  TESSERA_ASSERT(m_view);
  m_lastPress = Point{touch.x, touch.y};
  m_view->loupeX = touch.x;
  m_view->loupeY = touch.y;
  if (!m_pressed) {
    m_pressed = true;
    m_view->loupeEnabled = true;
    PagePoint point;
    if (pagePointOf(*m_pageInfo, touch.x, touch.y, point)) {
      client_mouse_event(client, point.x, point.y, 0, BUTTON_NONE, 0);
    }
  }
}

void Controller::onTwoFingerTouchBegan(const Touch& touch) {
  if (twoFingerMove == 2) pressAt(touch);
}

void Controller::onTwoFingerTouchMoved(const Touch& touch) {
  if (!runningClient()) return;
  if (twoFingerMove == 2) {
    pressAt(touch);
    pan(touch.x - touch.prevX, touch.y - touch.prevY);
  } else if (twoFingerMove == 1) {
    m_buttonHeld = true;
    pressAt(touch);
  }
}

// Ends the button-holding two-finger drag of mode 1 with a release.
void Controller::onTwoFingerTouchEnded() {
  ClientHandle client = runningClient();
  if (!client || twoFingerMove != 1) return;
  m_buttonHeld = false;
  client_mouse_event(client, 0, 0, 0, BUTTON_NONE, 0);
}

// Sends the two-finger-tap button and releases it at once.
void Controller::onTwoFingerTap(const Touch&) {
  ClientHandle client = runningClient();
  if (!client || twoFingerTap != 1) return;
  client_mouse_event(client, 0, 0, 0, BUTTON_TWO_FINGER_TAP, 0);
  client_mouse_event(client, 0, 0, 0, BUTTON_NONE, 0);
}

void Controller::onSwipe(int direction) {
  ClientHandle client = runningClient();
  if (!client) return;
  if (direction == TouchHandler::SWIPE_RIGHT) {
    client_command(client, "forward");
  } else if (direction == TouchHandler::SWIPE_LEFT) {
    client_command(client, "backward");
  }
}

void Controller::onScrollToTop() { scrollToTop(); }

void Controller::onScheduledEvent(Platform&, unsigned eventId, int, int) {
  // Stale or foreign timer ids are ignored, so a timer cancelled late changes nothing.
  if (eventId == Platform::INVALID_HANDLE || eventId != m_touchTimer) return;
  // The long press's finger did not come back in time: release the press, send nothing.
  if (m_view) m_view->loupeEnabled = false;
  m_pressed = m_releasePending = m_buttonHeld = false;
  m_touchTimer = Platform::INVALID_HANDLE;
}

void Controller::onConnectionLoginSucceeded(Connection&, const Json::Value&) { startSession(); }

// Nothing to do here: the session is not started without a login.
void Controller::onConnectionFailed(Connection&, int, const Json::Value*) {}

// The connection stays attached; only a running client is stopped and reported.
void Controller::onConnectionDisconnected(Connection& connection) {
  ClientHandle client = connection.getClient();
  if (client_is_running(client)) {
    client_stop(client);
    onSessionStopped();
  }
}

}  // namespace Tessera
