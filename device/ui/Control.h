#pragma once
// A view that sends actions to targets on control events (several targets per event, in the order
// added; a target that is gone is skipped) and tracks a touch: down highlights and sends touch-down,
// the highlight follows the finger inside the bounds widened by kTrackingMargin, up sends up-inside or
// up-outside, cancel unhighlights. A disabled control is not hit.
// Threads: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "device/ui/View.h"

namespace farview::device {

namespace control_events {
inline constexpr unsigned kTouchDown = 1u << 0;
inline constexpr unsigned kTouchUpInside = 1u << 6;
inline constexpr unsigned kTouchUpOutside = 1u << 7;
inline constexpr unsigned kTouchCancel = 1u << 8;
inline constexpr unsigned kValueChanged = 1u << 12;
inline constexpr unsigned kEditingDidBegin = 1u << 16;
inline constexpr unsigned kEditingChanged = 1u << 17;
inline constexpr unsigned kEditingDidEnd = 1u << 18;
inline constexpr unsigned kEditingDidEndOnExit = 1u << 19;
}  // namespace control_events

namespace control_state {
inline constexpr unsigned kNormal = 0;
inline constexpr unsigned kHighlighted = 1;
inline constexpr unsigned kDisabled = 2;
inline constexpr unsigned kSelected = 4;
}  // namespace control_state

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  // How far outside its bounds a touch still counts as inside while tracking.
  static constexpr double kTrackingMargin = 70;

  explicit Control(Rect frame = {});

  // `target` is held weakly; the action runs only while it lives.
  void addTarget(const std::shared_ptr<const void>& target, Action action, unsigned events);
  // An action that lives as long as the control.
  void addAction(Action action, unsigned events);
  void removeTarget(const void* target);
  bool hasActions(unsigned events) const;
  void sendActions(unsigned events);

  bool isEnabled() const { return m_enabled; }
  virtual void setEnabled(bool enabled);
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool highlighted);
  bool isSelected() const { return m_selected; }
  void setSelected(bool selected);
  unsigned state() const;

  View* hitTest(Point p) override;
  void touchesBegan(const TouchSet& touches) override;
  void touchesMoved(const TouchSet& touches) override;
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet& touches) override;

 protected:
  bool isInsideTracking(Point p) const;

 private:
  struct Entry {
    bool weak;
    std::weak_ptr<const void> target;
    const void* key;
    Action action;
    unsigned events;
  };
  std::vector<Entry> m_entries;
  bool m_enabled = true;
  bool m_highlighted = false;
  bool m_selected = false;
};

}  // namespace farview::device
