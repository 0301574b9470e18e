/*
 * Keeps a bar item's title, style and enabled state and copies each change onto the button it last
 * made, held weakly so the bar owns it. A tap on that button calls perform, which runs the action
 * only while the item is enabled and, when a target was given, only while that target still
 * exists.
 */
#include "device/ui/BarButtonItem.h"

#include "device/ui/BarItemButton.h"

namespace farview::device {

void BarButtonItem::setTitle(const std::string& title) {
  m_title = title;
  refreshButton();
}

void BarButtonItem::setStyle(Style style) {
  m_style = style;
  refreshButton();
}

void BarButtonItem::setEnabled(bool enabled) {
  m_enabled = enabled;
  refreshButton();
}

void BarButtonItem::setTarget(const std::shared_ptr<const void>& target, Action action) {
  // Records whether a target was given at all: with a null one the action always runs, and with a
  // real one it stops running once the target has expired.
  m_weakTarget = target != nullptr;
  m_target = target;
  m_action = std::move(action);
}

void BarButtonItem::perform() {
  if (!m_enabled || !m_action) return;
  // Keeps the item alive for the whole call in case the action drops its last owner; the item must
  // therefore be owned by a shared_ptr.
  auto keep = shared_from_this();
  if (m_weakTarget) {
    auto target = m_target.lock();
    if (!target) return;
    m_action(*this);
  } else {
    m_action(*this);
  }
}

std::shared_ptr<Button> BarButtonItem::makeButton() {
  auto button = View::make<BarItemButton>(Rect(0, 0, 60, 30));
  // Bars are dark or tinted: their items' titles are light.
  button->titleLabel().setTextColor(Color::white());
  // Captured weakly so the button does not keep the item alive; once the item is gone a tap does
  // nothing.
  std::weak_ptr<BarButtonItem> item = weak_from_this();
  button->addAction(
      [item](Control&) {
        if (auto i = item.lock()) i->perform();
      },
      control_events::kTouchUpInside);
  m_button = button;
  refreshButton();
  return button;
}

Button* BarButtonItem::button() const { return m_button.lock().get(); }

void BarButtonItem::refreshButton() {
  auto button = m_button.lock();
  if (!button) return;
  button->setTitle(m_title);
  button->setImage(m_image);
  button->setEnabled(m_enabled);
  button->setStyle(m_style);
}

}  // namespace farview::device
