#pragma once
// Turns the finger tracks of one view into gestures: tap, long press, one-finger drag with momentum,
// two-finger tap, two-finger drag (with momentum when the responder asks for it), pinch and
// three-finger swipe, and reports each decision to its GestureResponder.
// Threads: main thread only. Touches arrive there and the platform's timers fire on the run loop of
// the thread that scheduled them; there are no locks.

#include <vector>

#include "engine/platform/Platform.h"
#include "engine/view/GestureResponder.h"
#include "engine/view/Point.h"
#include "engine/view/Touch.h"

namespace Tessera {

class TouchHandler : public PlatformSchedulerListener {
 public:
  // Gesture numbers: bit numbers of the candidate set and values of the recognised gesture.
  enum Gesture {
    GESTURE_NONE = 0,
    GESTURE_LONG_PRESS = 1,
    GESTURE_TAP = 2,
    GESTURE_DRAG = 3,
    GESTURE_TWO_FINGER_TAP = 4,
    GESTURE_TWO_FINGER_DRAG = 5,
    GESTURE_PINCH = 6,
    GESTURE_SWIPE = 7,
  };
  // Directions passed to GestureResponder::onSwipe.
  enum SwipeDirection { SWIPE_UP = 0, SWIPE_DOWN = 1, SWIPE_LEFT = 2, SWIPE_RIGHT = 3 };

  static constexpr float LONG_PRESS_POLL_SECONDS = 1.0f / 15;
  static constexpr float MOMENTUM_TICK_SECONDS = 1.0f / 30;

  TouchHandler(Platform& platform, GestureResponder& responder);
  // Cancels the long-press poll and the momentum timer. Virtual: the controller destroys the
  // platform's subclass through this base.
  virtual ~TouchHandler();
  TouchHandler(const TouchHandler&) = delete;
  TouchHandler& operator=(const TouchHandler&) = delete;

  // The fingers that went down in this event. The records must stay valid while they are tracked.
  void touchesBegan(const std::vector<Touch*>& touches);
  // Tracked fingers that moved, already updated.
  void touchesMoved(const std::vector<Touch*>& touches);
  // Tracked fingers that lifted, updated to their final positions; the caller forgets them afterwards.
  void touchesEnded(const std::vector<Touch*>& touches);
  // The system took every touch away. A running momentum keeps running.
  void touchesCancelled();

  void onScheduledEvent(Platform& platform, unsigned eventId, int id, int param) override;

  int currentGesture() const { return m_currentGesture; }

 private:
  bool isPossible(int gesture) const { return (m_possibleGestures & (1u << gesture)) != 0; }
  void setPossible(int gesture) { m_possibleGestures |= 1u << gesture; }
  void dropPossible(int gesture);
  bool isTracked(const Touch* touch) const;
  void startLongPressPoll();
  void cancelTimer(unsigned& timer);
  void resetGestures();
  void setGesture(int gesture);
  void updateTwoFingerTouch();
  void touchIsBeingPinchedOrStretched();
  void checkLongPress();
  void momentumTick();

  Platform& m_platform;
  GestureResponder& m_responder;
  unsigned m_longPressTimer = Platform::INVALID_HANDLE;
  std::vector<Touch*> m_currentTouches;  // tracked fingers in order of arrival, no pointer twice
  double m_touchStartTime = 0;           // getTime when the single-finger sequence began
  Point m_pinchStartVector;              // first minus second tracked touch when the pinch began
  unsigned m_possibleGestures = 0;       // bit n set: gesture n is still possible
  int m_currentGesture = GESTURE_NONE;
  float m_pinchStartScale = 1.0f;        // the responder's scale when the pinch began
  unsigned m_momentumTimer = Platform::INVALID_HANDLE;
  Touch m_lastTouch;       // latest single-finger touch; advanced by momentum
  Touch m_twoFingerTouch;  // midpoint of the first two tracked touches; advanced by two-finger momentum
};

}  // namespace Tessera
