#pragma once
// One finger on the screen from the moment it goes down until it lifts or is cancelled. A touch keeps
// one identity for its whole life (its object and its `id`, never reused), so callers may key maps by it.
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "device/ui/Geometry.h"

namespace farview::device {

class View;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  Touch(std::uint64_t id, int finger, Point windowLocation, double timestamp, int tapCount);

  std::uint64_t id() const { return m_id; }
  int finger() const { return m_finger; }
  TouchPhase phase() const { return m_phase; }
  int tapCount() const { return m_tapCount; }
  double timestamp() const { return m_timestamp; }  // seconds of the main loop's clock
  // The view the touch began in (it stays with that view until it ends); null once that view is gone.
  View* view() const;
  // The location in `view`'s coordinates (through rotations); null means window coordinates.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;

 private:
  friend class TouchDispatcher;
  std::uint64_t m_id;
  int m_finger;
  TouchPhase m_phase = TouchPhase::Began;
  int m_tapCount;
  double m_timestamp;
  Point m_location;          // window coordinates
  Point m_previousLocation;  // window coordinates
  std::weak_ptr<View> m_view;
};

// The touches of one event that concern one view, in finger order.
using TouchSet = std::vector<std::shared_ptr<Touch>>;

}  // namespace farview::device
