/*
 * Holds one finger's state in window coordinates and converts it to a view's coordinates only when
 * asked.
 */
#include "device/ui/Touch.h"

#include "device/ui/View.h"

namespace farview::device {

// The previous location starts equal to the current one, so the first move is measured from where
// the finger went down.
Touch::Touch(std::uint64_t id, int finger, Point windowLocation, double timestamp, int tapCount)
    : m_id(id),
      m_finger(finger),
      m_tapCount(tapCount),
      m_timestamp(timestamp),
      m_location(windowLocation),
      m_previousLocation(windowLocation) {}

View* Touch::view() const { return m_view.lock().get(); }

Point Touch::locationInView(const View* view) const { return view ? view->convertPointFrom(m_location, nullptr) : m_location; }

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFrom(m_previousLocation, nullptr) : m_previousLocation;
}

}  // namespace farview::device
