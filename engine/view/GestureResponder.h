#pragma once
// Receives the gestures a TouchHandler recognises. The controller implements it.
// Threads: every call arrives on the main thread, from touch events or the handler's timers.

#include "engine/view/Touch.h"

namespace Tessera {

class GestureResponder {
 public:
  // One finger went down.
  virtual void onTouchBegan(const Touch& touch) = 0;
  // One finger moved while a long press or a drag is possible; also each one-finger momentum tick.
  virtual void onTouchMoved(const Touch& touch) = 0;
  // The last finger lifted: once for each of the long-press and drag candidates still possible.
  virtual void onTouchEnded() = 0;
  // The last finger lifted while a tap was possible.
  virtual void onTap(const Touch& touch) = 0;
  // A finger was held still for more than half a second.
  virtual void onLongPress(const Touch& touch) = 0;
  // A second finger went down; the touch is the midpoint of the two.
  virtual void onTwoFingerTouchBegan(const Touch& touch) = 0;
  // Each move of a two-finger drag and each two-finger momentum tick, at the midpoint.
  virtual void onTwoFingerTouchMoved(const Touch& touch) = 0;
  // The last finger lifted while a two-finger drag was possible.
  virtual void onTwoFingerTouchEnded() = 0;
  // The last finger lifted while a two-finger tap was possible.
  virtual void onTwoFingerTap(const Touch& touch) = 0;
  // A three-finger swipe; direction is one of TouchHandler's SWIPE_ values.
  virtual void onSwipe(int direction) = 0;
  // The platform's scroll-to-top gesture (the touch handler never calls it).
  virtual void onScrollToTop() = 0;
  // Each move of a pinch: the new zoom, always finite and greater than 0.
  virtual void setScale(float scale) = 0;
  // The current zoom, read when a pinch is recognised.
  virtual float getScale() = 0;
  // True makes momentum follow two-finger drags instead of one-finger drags.
  virtual bool isTwoFingerMoveScroll() = 0;

 protected:
  ~GestureResponder() = default;
};

}  // namespace Tessera
