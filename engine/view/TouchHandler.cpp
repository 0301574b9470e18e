/*
 * Turns the platform's lists of touch records into gestures for a GestureResponder. It keeps
 * pointers to the current fingers in m_currentTouches and a bit set of the gestures still
 * possible. The finger count at each began event decides which gestures become possible, moves
 * narrow them to one current gesture through setGesture, and the final lift reports the taps and
 * drags still possible. Two platform timers drive the rest: a long-press poll started with the
 * first finger and a momentum tick started when a drag lifts. Both arrive through onScheduledEvent
 * and are tracked by handle so cancelTimer can stop them.
 */
#include "engine/view/TouchHandler.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/Base.h"

namespace Tessera {

namespace {

// A finger has left its start once it lies more than this many view points away.
constexpr float MOVE_SLOP = 8.0f;
// The slop is squared so distances compare without a square root: 8 points gives 64.
constexpr float MOVE_SLOP_SQUARED = MOVE_SLOP * MOVE_SLOP;
// Dot product of two finger displacements that decides between a two-finger drag and a pinch.
constexpr float TWO_FINGER_DOT = 64.0f;
// How far the midpoint of three fingers moves before it is a swipe.
constexpr float SWIPE_DISTANCE = 20.0f;
constexpr float LONG_PRESS_SECONDS = 0.5f;
// Each momentum tick keeps this share of the previous step.
constexpr double MOMENTUM_DECAY = 0.81;

// Reads the position from one record and the start from another, so a copy such as m_lastTouch can
// be measured against the tracked record's start.
float squaredDistanceFromStart(const Touch& position, const Touch& start) {
  float dx = position.x - start.startX;
  float dy = position.y - start.startY;
  return dx * dx + dy * dy;
}

void checkList(const std::vector<Touch*>& touches) {
  for (Touch* touch : touches) {
    TESSERA_NON_NULL(touch);
  }
}

}  // namespace

TouchHandler::TouchHandler(Platform& platform, GestureResponder& responder)
    : m_platform(platform), m_responder(responder) {}

// Both timers are scheduled with this handler as their target, so the handler is unscheduled
// before it goes.
TouchHandler::~TouchHandler() { m_platform.unscheduleAll(this); }

// Matches record addresses, not positions, so a record listed again in a later began event is not
// tracked twice.
bool TouchHandler::isTracked(const Touch* touch) const {
  return std::find(m_currentTouches.begin(), m_currentTouches.end(), touch) != m_currentTouches.end();
}

// Resetting the handle makes a second cancel do nothing and keeps onScheduledEvent from matching a
// stopped timer.
void TouchHandler::cancelTimer(unsigned& timer) {
  if (timer != Platform::INVALID_HANDLE) {
    m_platform.unschedule(timer);
    timer = Platform::INVALID_HANDLE;
  }
}

void TouchHandler::startLongPressPoll() {
  cancelTimer(m_longPressTimer);
  m_longPressTimer = m_platform.schedule(this, 0, 0, LONG_PRESS_POLL_SECONDS, true);
}

// Each gesture is one bit of m_possibleGestures. Dropping the long press also stops its poll,
// which nothing else would read.
void TouchHandler::dropPossible(int gesture) {
  m_possibleGestures &= ~(1u << gesture);
  if (gesture == GESTURE_LONG_PRESS) {
    cancelTimer(m_longPressTimer);
  }
}

void TouchHandler::resetGestures() {
  for (int gesture = GESTURE_LONG_PRESS; gesture <= GESTURE_SWIPE; ++gesture) {
    dropPossible(gesture);
  }
  m_currentGesture = GESTURE_NONE;
}

void TouchHandler::setGesture(int gesture) {
  for (int other = GESTURE_LONG_PRESS; other <= GESTURE_SWIPE; ++other) {
    if (other != gesture) dropPossible(other);
  }
  setPossible(gesture);
  // The pinch's starting finger vector and the responder's scale at that moment are the base of
  // every later scale.
  if (gesture == GESTURE_PINCH) {
    TESSERA_ASSERT(m_currentTouches.size() >= 2);
    const Touch& t0 = *m_currentTouches[0];
    const Touch& t1 = *m_currentTouches[1];
    m_pinchStartVector = Point{t0.x - t1.x, t0.y - t1.y};
    m_pinchStartScale = m_responder.getScale();
  }
  m_currentGesture = gesture;
}

void TouchHandler::updateTwoFingerTouch() {
  TESSERA_ASSERT(m_currentTouches.size() >= 2);
  const Touch& t0 = *m_currentTouches[0];
  const Touch& t1 = *m_currentTouches[1];
  m_twoFingerTouch.x = (t0.x + t1.x) / 2;
  m_twoFingerTouch.y = (t0.y + t1.y) / 2;
  m_twoFingerTouch.prevX = (t0.prevX + t1.prevX) / 2;
  m_twoFingerTouch.prevY = (t0.prevY + t1.prevY) / 2;
  m_twoFingerTouch.startX = (t0.startX + t1.startX) / 2;
  m_twoFingerTouch.startY = (t0.startY + t1.startY) / 2;
  m_twoFingerTouch.timestamp = t0.timestamp;
}

void TouchHandler::touchesBegan(const std::vector<Touch*>& touches) {
  checkList(touches);
  if (touches.empty()) return;
  cancelTimer(m_momentumTimer);
  for (Touch* touch : touches) {
    if (!isTracked(touch)) m_currentTouches.push_back(touch);
  }
  // Counts all tracked fingers, not only this event's, so two fingers landing in one event go
  // straight to the two-finger case.
  switch (m_currentTouches.size()) {
    case 1:
      resetGestures();
      startLongPressPoll();
      m_touchStartTime = m_platform.getTime();
      setPossible(GESTURE_LONG_PRESS);
      setPossible(GESTURE_DRAG);
      setPossible(GESTURE_TAP);
      m_lastTouch = *touches[0];
      m_responder.onTouchBegan(m_lastTouch);
      break;
    case 2:
      // A gesture already recognised keeps running when a finger is added, so a drag that gains a
      // second finger is not restarted as a two-finger gesture.
      if (m_currentGesture != GESTURE_NONE) break;
      resetGestures();
      setPossible(GESTURE_TWO_FINGER_DRAG);
      setPossible(GESTURE_TWO_FINGER_TAP);
      setPossible(GESTURE_PINCH);
      updateTwoFingerTouch();
      m_responder.onTwoFingerTouchBegan(m_twoFingerTouch);
      break;
    case 3:
      if (m_currentGesture != GESTURE_NONE) break;
      resetGestures();
      setPossible(GESTURE_SWIPE);
      break;
    default:
      break;
  }
}

void TouchHandler::touchesMoved(const std::vector<Touch*>& touches) {
  checkList(touches);
  if (touches.empty()) return;
  switch (m_currentTouches.size()) {
    case 1:
      if (isPossible(GESTURE_LONG_PRESS) || isPossible(GESTURE_DRAG)) {
        m_lastTouch = *touches[0];
        m_responder.onTouchMoved(m_lastTouch);
      }
      // setGesture drops every other possible gesture, so recognising the drag also stops the
      // long-press poll and rules out the tap.
      if (m_currentGesture == GESTURE_NONE && isPossible(GESTURE_DRAG) &&
          squaredDistanceFromStart(m_lastTouch, *m_currentTouches[0]) > MOVE_SLOP_SQUARED) {
        setGesture(GESTURE_DRAG);
      }
      break;
    case 2: {
      const Touch& t0 = *m_currentTouches[0];
      const Touch& t1 = *m_currentTouches[1];
      if (m_currentGesture == GESTURE_NONE) {
        Point d0{t0.x - t0.startX, t0.y - t0.startY};
        Point d1{t1.x - t1.startX, t1.y - t1.startY};
        // The two-finger tap survives unless both fingers have left the slop.
        if (d0.x * d0.x + d0.y * d0.y > MOVE_SLOP_SQUARED && d1.x * d1.x + d1.y * d1.y > MOVE_SLOP_SQUARED) {
          dropPossible(GESTURE_TWO_FINGER_TAP);
        }
        float dot = d0.x * d1.x + d0.y * d1.y;
        // Example: both fingers moving 10 points right give a dot of 100, a drag. One moving 10
        // left and one 10 right give -100, a pinch. Fingers moving at right angles give 0, and the
        // gesture stays undecided.
        if (dot > TWO_FINGER_DOT) {
          setGesture(GESTURE_TWO_FINGER_DRAG);
        } else if (dot < -TWO_FINGER_DOT) {
          setGesture(GESTURE_PINCH);
        }
      }
      // A gesture recognised just now is served in this same event.
      if (m_currentGesture == GESTURE_PINCH) {
        touchIsBeingPinchedOrStretched();
      } else if (m_currentGesture == GESTURE_TWO_FINGER_DRAG) {
        updateTwoFingerTouch();
        m_responder.onTwoFingerTouchMoved(m_twoFingerTouch);
      }
      break;
    }
    case 3: {
      if (m_currentGesture != GESTURE_NONE) break;
      float cx = 0, cy = 0, sx = 0, sy = 0;
      for (int i = 0; i < 3; ++i) {
        cx += m_currentTouches[i]->x;
        cy += m_currentTouches[i]->y;
        sx += m_currentTouches[i]->startX;
        sy += m_currentTouches[i]->startY;
      }
      float dx = cx / 3 - sx / 3;
      float dy = cy / 3 - sy / 3;
      int direction = -1;
      // Horizontal is tested first, so a diagonal such as dx 25, dy -30 counts as SWIPE_RIGHT.
      if (dx > SWIPE_DISTANCE) {
        direction = SWIPE_RIGHT;
      } else if (dx < -SWIPE_DISTANCE) {
        direction = SWIPE_LEFT;
      } else if (dy > SWIPE_DISTANCE) {
        direction = SWIPE_DOWN;
      } else if (dy < -SWIPE_DISTANCE) {
        direction = SWIPE_UP;
      }
      if (direction >= 0) {
        m_responder.onSwipe(direction);
        setGesture(GESTURE_SWIPE);  // one swipe per three-finger sequence
      }
      break;
    }
    default:
      break;
  }
}

void TouchHandler::touchesEnded(const std::vector<Touch*>& touches) {
  checkList(touches);
  if (touches.empty()) return;
  // Gestures are reported only when this event lifts every tracked finger.
  if (touches.size() == m_currentTouches.size()) {
    Touch* first = touches[0];
    Touch* momentumCandidate = nullptr;
    if (isPossible(GESTURE_TAP)) {
      m_responder.onTap(*first);
    }
    if (isPossible(GESTURE_TWO_FINGER_TAP)) {
      m_responder.onTwoFingerTap(*first);
    }
    if (isPossible(GESTURE_LONG_PRESS)) {
      m_responder.onTouchEnded();
    }
    if (isPossible(GESTURE_DRAG)) {
      if (!m_responder.isTwoFingerMoveScroll()) momentumCandidate = first;
      m_responder.onTouchEnded();
    }
    if (isPossible(GESTURE_TWO_FINGER_DRAG)) {
      if (m_responder.isTwoFingerMoveScroll()) momentumCandidate = first;
      m_responder.onTwoFingerTouchEnded();
    }
    // Momentum starts only for a finger that ended more than 8 points from its start. Its ticks
    // read m_lastTouch or m_twoFingerTouch, not this record.
    if (momentumCandidate && isTracked(momentumCandidate) &&
        squaredDistanceFromStart(*momentumCandidate, *momentumCandidate) > MOVE_SLOP_SQUARED) {
      cancelTimer(m_momentumTimer);
      m_momentumTimer = m_platform.schedule(this, 0, 0, MOMENTUM_TICK_SECONDS, true);
    }
    // Clearing after the reports means nothing is reported twice for one sequence.
    resetGestures();
  }
  // Only now are the lifted fingers forgotten: a lift of some of several fingers calls nothing.
  for (Touch* touch : touches) {
    auto it = std::find(m_currentTouches.begin(), m_currentTouches.end(), touch);
    if (it != m_currentTouches.end()) m_currentTouches.erase(it);
  }
}

void TouchHandler::touchesCancelled() {
  resetGestures();
  m_currentTouches.clear();
}

void TouchHandler::onScheduledEvent(Platform&, unsigned eventId, int, int) {
  // This check keeps an event carrying INVALID_HANDLE from matching a timer that is not running,
  // whose handle holds that same value.
  if (eventId == Platform::INVALID_HANDLE) return;
  if (eventId == m_longPressTimer) {
    checkLongPress();
  } else if (eventId == m_momentumTimer) {
    momentumTick();
  }
}

void TouchHandler::checkLongPress() {
  if (m_currentTouches.empty()) {
    // Only an odd touch list (a lift of fingers never tracked) can leave the poll without a finger.
    resetGestures();
    return;
  }
  // Elapsed time is measured from the first finger's landing; the report uses the live first
  // record.
  if (static_cast<float>(m_platform.getTime() - m_touchStartTime) > LONG_PRESS_SECONDS) {
    m_responder.onLongPress(*m_currentTouches[0]);
    for (int gesture = GESTURE_TAP; gesture <= GESTURE_SWIPE; ++gesture) {
      dropPossible(gesture);
    }
    m_currentGesture = GESTURE_LONG_PRESS;
    // Cancelling the poll makes the long press report only once per sequence.
    cancelTimer(m_longPressTimer);
  }
}

void TouchHandler::momentumTick() {
  bool twoFinger = m_responder.isTwoFingerMoveScroll();
  Touch& record = twoFinger ? m_twoFingerTouch : m_lastTouch;
  float stepX = record.x - record.prevX;
  float stepY = record.y - record.prevY;
  // Written so that a non-finite step stops the momentum too.
  if (!(stepX * stepX + stepY * stepY >= MOVE_SLOP_SQUARED)) {
    cancelTimer(m_momentumTimer);
    return;
  }
  // Setting prev to x minus 0.81 of the step makes the next step 0.81 times this one while x stays
  // put. A 20-point step is sent as 16.2, 13.1, 10.6, 8.6 and 7.0, and the tick after that stops
  // because 7.0 is under 8.
  record.prevX = static_cast<float>(record.x - MOMENTUM_DECAY * stepX);
  record.prevY = static_cast<float>(record.y - MOMENTUM_DECAY * stepY);
  if (twoFinger) {
    m_responder.onTwoFingerTouchMoved(record);
  } else {
    m_responder.onTouchMoved(record);
  }
}

void TouchHandler::touchIsBeingPinchedOrStretched() {
  TESSERA_ASSERT(m_currentTouches.size() >= 2);
  const Touch& t0 = *m_currentTouches[0];
  const Touch& t1 = *m_currentTouches[1];
  Point current{t0.x - t1.x, t0.y - t1.y};
  float startLength = std::hypot(m_pinchStartVector.x, m_pinchStartVector.y);
  if (!(startLength > 0) || !std::isfinite(startLength)) {
    // The pinch began with both fingers on one point: measure from the first distance seen instead.
    m_pinchStartVector = current;
    startLength = std::hypot(current.x, current.y);
    if (!(startLength > 0) || !std::isfinite(startLength)) return;
  }
  // Example: fingers 100 points apart at a start scale of 1.5, now 150 apart, give 150 / 100 * 1.5
  // = 2.25.
  float scale = std::hypot(current.x, current.y) / startLength * m_pinchStartScale;
  // Fingers that meet give 0; an odd starting scale gives a negative or non-finite one.
  if (std::isfinite(scale) && scale > 0) {
    m_responder.setScale(scale);
  }
}

}  // namespace Tessera
