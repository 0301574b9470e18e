#include "device/ui/Toolbar.h"

#include "device/ui/Button.h"

namespace farview::device {

Toolbar::Toolbar(Rect frame) : View(frame) { setBackgroundColor(Color{0.43, 0.5, 0.58, 1}); }

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  for (auto& b : m_buttons) b->removeFromSuperview();
  m_buttons.clear();
  m_items = std::move(items);
  for (auto& item : m_items) {
    auto button = item->makeButton();
    m_buttons.push_back(button);
    addSubview(button);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

void Toolbar::layoutSubviews() {
  if (m_buttons.empty()) return;
  const double width = bounds().width() / static_cast<double>(m_buttons.size());
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    m_buttons[i]->setFrame(Rect(width * static_cast<double>(i) + 4, 4, width - 8, bounds().height() - 8));
  }
}

}  // namespace farview::device
