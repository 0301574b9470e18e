#pragma once
// Turns fingers into touches and events: each finger that goes down is hit-tested in the window and
// stays with that view until it lifts or is cancelled; fingers that change together reach each view as
// one set, in finger order. A view that does not take multiple touches gets only the first finger of a
// sequence; later fingers are dropped until all of its fingers have lifted.
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device/ui/Touch.h"

namespace farview::device {

class View;
class Window;

struct FingerPoint {
  int finger = 0;
  Point location;  // window (screen) coordinates
};

class TouchDispatcher {
 public:
  explicit TouchDispatcher(Window& window) : m_window(window) {}

  void began(const std::vector<FingerPoint>& fingers, double timestamp);
  void moved(const std::vector<FingerPoint>& fingers, double timestamp);
  void ended(const std::vector<FingerPoint>& fingers, double timestamp);
  void cancelAll(double timestamp);

  // The live touch of `finger`, or null (not down, or dropped).
  std::shared_ptr<Touch> touch(int finger) const;
  bool anyActive() const { return !m_active.empty(); }

 private:
  void deliver(std::vector<std::shared_ptr<Touch>> touches, TouchPhase phase);
  // Moves the touch of `f`'s finger to its new place in `phase`; null when that finger has no touch.
  std::shared_ptr<Touch> advance(const FingerPoint& f, double timestamp, TouchPhase phase);

  Window& m_window;
  std::map<int, std::shared_ptr<Touch>> m_active;  // by finger
  std::uint64_t m_nextId = 1;
  // Tap counting: the last tap's place, time and view.
  struct LastTap {
    Point location;
    double timestamp = -1e9;
    const View* view = nullptr;
    int count = 0;
  } m_lastTap;
};

}  // namespace farview::device
