/*
 * Models the on-screen keyboard as one panel that is added to the window at the keyboard level
 * when shown and removed when hidden. Its frames lie on the edge that status-bar orientation
 * gives. Showing is suppressed while a hardware keyboard is attached. Each show or hide posts its
 * will-notification at once and its did-notification after kAnimationSeconds, or at once when
 * immediate. A shared m_alive flag, held weakly by posted callbacks, keeps them from touching a
 * destroyed keyboard.
 */
#include "device/ui/Keyboard.h"

#include <chrono>

#include "device/ui/Application.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/SoftKeyboardView.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

namespace names = notification_names;

Keyboard::Keyboard(Application& application) : m_application(application) {
  m_panel = View::make<SoftKeyboardView>(application.profile().idiom);
  m_panel->setFrame(hiddenFrame());
  m_panel->setHidden(true);
}

Keyboard::~Keyboard() {
  if (m_didTimer) m_didTimer->invalidate();
}

double Keyboard::height(InterfaceOrientation orientation) const {
  return m_application.profile().keyboardHeight(orientation);
}

// With a 320×480 screen and a height h of 216 in portrait, the shown frame is (0, 264, 320, 216)
// and hiddenFrame's (0, 480, 320, 216), just below the screen.
Rect Keyboard::shownFrame() const {
  const InterfaceOrientation o = m_application.statusBarOrientation();
  const Rect s = m_application.screenBounds();
  const double h = height(o);
  switch (o) {
    case InterfaceOrientation::LandscapeLeft: return Rect(s.width() - h, 0, h, s.height());
    case InterfaceOrientation::LandscapeRight: return Rect(0, 0, h, s.height());
    case InterfaceOrientation::PortraitUpsideDown: return Rect(0, 0, s.width(), h);
    default: return Rect(0, s.height() - h, s.width(), h);
  }
}

Rect Keyboard::hiddenFrame() const {
  const InterfaceOrientation o = m_application.statusBarOrientation();
  const Rect s = m_application.screenBounds();
  const double h = height(o);
  switch (o) {
    case InterfaceOrientation::LandscapeLeft: return Rect(s.width(), 0, h, s.height());
    case InterfaceOrientation::LandscapeRight: return Rect(-h, 0, h, s.height());
    case InterfaceOrientation::PortraitUpsideDown: return Rect(0, -h, s.width(), h);
    default: return Rect(0, s.height(), s.width(), h);
  }
}

bool Keyboard::textInputFocused() const {
  Responder* first = m_application.window().firstResponder();
  return first && first->isTextInput();
}

// Attaching hides a shown keyboard, with animation, and detaching brings it up again if a text
// input is focused.
void Keyboard::setHardwareKeyboardAttached(bool attached) {
  if (m_hardware == attached) return;
  if (attached && m_shown) hide(false);
  m_hardware = attached;
  if (!attached && textInputFocused()) show();
}

void Keyboard::inputFocused() {
  // An already shown keyboard is not shown again, so will-show is never posted twice in a row.
  if (m_hardware || m_shown) return;
  show();
}

void Keyboard::scheduleCheck() {
  if (m_checkPosted) return;
  m_checkPosted = true;
  // Only one check is pending at a time, and it runs on a later turn, so a field that gains focus
  // before then keeps the keyboard up.
  m_application.loop().post([this, alive = std::weak_ptr<bool>(m_alive)] {
    if (!alive.lock()) return;
    m_checkPosted = false;
    if (m_shown && !textInputFocused()) hide(false);
  });
}

void Keyboard::show() {
  m_shown = true;
  // Its keys are laid out in the interface's orientation.
  m_panel->setRotation(turnsFor(m_application.statusBarOrientation()));
  m_panel->setFrame(shownFrame());
  m_panel->setHidden(false);
  m_application.window().addAtLevel(m_panel, Window::Level::Keyboard);
  post(names::kKeyboardWillShow, names::kKeyboardDidShow, {hiddenFrame(), shownFrame()}, false);
}

void Keyboard::hide(bool immediate) {
  m_shown = false;
  const Rect from = shownFrame();
  m_panel->setHidden(true);
  m_panel->removeFromSuperview();
  post(names::kKeyboardWillHide, names::kKeyboardDidHide, {from, hiddenFrame()}, immediate);
}

bool Keyboard::hideForRotation() {
  if (!m_shown) return false;
  hide(true);
  return true;
}

void Keyboard::showAfterRotation() {
  if (!m_hardware && textInputFocused()) show();
}

void Keyboard::flushPendingDid() {
  if (m_pendingDid.empty()) return;
  if (m_didTimer) m_didTimer->invalidate();
  m_didTimer.reset();
  // The name is taken and cleared before posting, so an observer that shows or hides the keyboard
  // does not post this did again.
  const std::string did = std::move(m_pendingDid);
  m_pendingDid.clear();
  m_application.notifications().post(did, nullptr, m_pendingInfo);
}

void Keyboard::post(const char* will, const char* did, const KeyboardNotificationInfo& info, bool immediate) {
  // A pending did is delivered first, so a hide during the show animation gives did-show before
  // will-hide.
  flushPendingDid();
  m_application.notifications().post(will, nullptr, info);
  if (immediate) {
    m_application.notifications().post(did, nullptr, info);
    return;
  }
  m_pendingDid = did;
  m_pendingInfo = info;
  m_didTimer = m_application.loop().postDelayed(
      std::chrono::duration_cast<MainLoop::Clock::duration>(std::chrono::duration<double>(kAnimationSeconds)),
      [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) flushPendingDid();
      });
}

}  // namespace farview::device
