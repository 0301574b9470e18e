#pragma once
// The keyboard: the on-screen one (its keys drawn, SoftKeyboardView), shown while a text input is the
// first responder and no hardware keyboard is attached, and its notifications. Attaching the hardware
// keyboard (a desktop's keyboard, or a phone's external one) and detaching it again is
// setHardwareKeyboardAttached. Will-show is posted inside the focusing call (after the
// input's did-begin); whether to hide is decided at the end of the main-loop turn, so moving the focus
// between inputs posts nothing; each did-notification follows its will after the animation (0.25 s on
// the main loop's clock) and always before the next will. Frames are in screen coordinates, along the
// interface's bottom edge (hidden: just beyond it). With a hardware keyboard nothing is shown or posted.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/runloop/MainLoop.h"
#include "device/ui/Geometry.h"
#include "device/ui/InterfaceOrientation.h"

namespace farview::device {

class Application;
class View;

enum class AnimationCurve : int { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// The user-info record of the four keyboard notifications.
struct KeyboardNotificationInfo {
  Rect frameBegin;
  Rect frameEnd;
  double duration = 0.25;
  AnimationCurve curve = AnimationCurve::EaseInOut;
};

class Keyboard {
 public:
  static constexpr double kAnimationSeconds = 0.25;

  explicit Keyboard(Application& application);
  ~Keyboard();

  bool hardwareKeyboardAttached() const { return m_hardware; }
  // Attaching hides the on-screen keyboard (with its notifications); detaching shows it when an input
  // is focused.
  void setHardwareKeyboardAttached(bool attached);
  // Whether the on-screen keyboard is up (or going up).
  bool isShown() const { return m_shown; }
  // Its frame in screen coordinates in the current interface orientation, shown or hidden.
  Rect shownFrame() const;
  Rect hiddenFrame() const;
  double height(InterfaceOrientation orientation) const;

  // A text input became the first responder.
  void inputFocused();
  // The first responder changed: decide at the end of this turn whether to hide.
  void scheduleCheck();
  // Rotation: hides at once (will and did) when shown; true when it was shown.
  bool hideForRotation();
  // Rotation: shows again in the new orientation.
  void showAfterRotation();

 private:
  void show();
  void hide(bool immediate);
  void post(const char* will, const char* did, const KeyboardNotificationInfo& info, bool immediate);
  void flushPendingDid();
  bool textInputFocused() const;

  Application& m_application;
  bool m_hardware = false;
  bool m_shown = false;
  bool m_checkPosted = false;
  std::string m_pendingDid;  // the did-notification that the running animation owes
  KeyboardNotificationInfo m_pendingInfo;
  std::shared_ptr<Timer> m_didTimer;
  std::shared_ptr<View> m_panel;  // the keyboard's keys on the screen (SoftKeyboardView)
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace farview::device
