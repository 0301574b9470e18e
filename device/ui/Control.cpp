/*
 * Keeps a list of action entries, each either tied weakly to a target or owned outright, and turns
 * touch callbacks into highlight changes and control events. sendActions walks a copy of the list,
 * so an action that adds or removes entries during a send only affects later sends. state() folds
 * the enabled, highlighted and selected flags into the control_state bitmask.
 */
#include "device/ui/Control.h"

#include <algorithm>

#include "device/ui/UiThread.h"

namespace farview::device {

Control::Control(Rect frame) : View(frame) {}

void Control::addTarget(const std::shared_ptr<const void>& target, Action action, unsigned events) {
  FARVIEW_UI_THREAD();
  // key keeps the raw address, so removeTarget still matches the entry after its target has
  // expired.
  m_entries.push_back(Entry{true, target, target.get(), std::move(action), events});
}

void Control::addAction(Action action, unsigned events) {
  FARVIEW_UI_THREAD();
  m_entries.push_back(Entry{false, {}, nullptr, std::move(action), events});
}

void Control::removeTarget(const void* target) {
  // Only weak entries match; actions added through addAction stay for the control's life.
  std::erase_if(m_entries, [target](const Entry& e) { return e.weak && e.key == target; });
}

bool Control::hasActions(unsigned events) const {
  // An entry whose target has expired counts as absent, though it stays in the list.
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [events](const Entry& e) { return (e.events & events) && (!e.weak || !e.target.expired()); });
}

void Control::sendActions(unsigned events) {
  FARVIEW_UI_THREAD();
  auto keep = self();
  auto entries = m_entries;
  for (auto& e : entries) {
    if (!(e.events & events)) continue;
    if (e.weak) {
      // The locked pointer keeps the target alive while its action runs; the action itself
      // receives only the sender.
      auto target = e.target.lock();
      if (!target) continue;
      e.action(*this);
    } else {
      e.action(*this);
    }
  }
}

void Control::setEnabled(bool enabled) {
  m_enabled = enabled;
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  // Returning early avoids a redraw on each move that stays on the same side of the tracking edge.
  if (m_highlighted == highlighted) return;
  m_highlighted = highlighted;
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  m_selected = selected;
  setNeedsDisplay();
}

unsigned Control::state() const {
  unsigned s = control_state::kNormal;
  // For example, highlighted and disabled gives 1|2 = 3.
  if (m_highlighted) s |= control_state::kHighlighted;
  if (!m_enabled) s |= control_state::kDisabled;
  if (m_selected) s |= control_state::kSelected;
  return s;
}

View* Control::hitTest(Point p) { return m_enabled ? View::hitTest(p) : nullptr; }

bool Control::isInsideTracking(Point p) const {
  // A negative inset widens the rectangle: a 44 x 44 button tracks over 184 x 184, starting at
  // (-70, -70).
  return bounds().insetBy(-kTrackingMargin, -kTrackingMargin).contains(p);
}

void Control::touchesBegan(const TouchSet& touches) {
  setHighlighted(true);
  sendActions(control_events::kTouchDown);
}

void Control::touchesMoved(const TouchSet& touches) {
  // Only the first touch in the set is tracked.
  if (touches.empty()) return;
  setHighlighted(isInsideTracking(touches.front()->locationInView(this)));
}

void Control::touchesEnded(const TouchSet& touches) {
  if (touches.empty()) return;
  const bool inside = isInsideTracking(touches.front()->locationInView(this));
  // The highlight is cleared before the actions run, so they see the control's unhighlighted
  // state.
  setHighlighted(false);
  sendActions(inside ? control_events::kTouchUpInside : control_events::kTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches) {
  setHighlighted(false);
  sendActions(control_events::kTouchCancel);
}

}  // namespace farview::device
