#include "device/ui/Toolbar.h"

#include "device/ui/Button.h"

#include <algorithm>

#include "device/canvas/TextLayout.h"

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
  // Each item as wide as its title needs, the width left over shared out evenly, so that every title
  // shows in the same font; when even that does not fit, the items share the width evenly and every
  // title takes the size of the one that had to shrink most.
  constexpr double kPadding = 4;  // around an item's title
  constexpr double kMargin = 2;   // around an item's button
  const double available = bounds().width();
  std::vector<double> widths;
  double needed = 0;
  for (auto& button : m_buttons) {
    button->titleLabel().setFontSize(kTitleFontSize);
    TextStyle style;
    style.fontSize = kTitleFontSize;
    widths.push_back(measureText(button->currentTitle(), style).width + 2 * (kPadding + kMargin));
    needed += widths.back();
  }
  const bool fits = needed <= available;
  const double extra = fits ? (available - needed) / static_cast<double>(m_buttons.size()) : 0;
  double x = 0;
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    const double width = fits ? widths[i] + extra : available / static_cast<double>(m_buttons.size());
    m_buttons[i]->setFrame(Rect(x + kMargin, kMargin, width - 2 * kMargin, bounds().height() - 2 * kMargin));
    m_buttons[i]->layoutIfNeeded();
    x += width;
  }
  if (fits) return;
  double common = kTitleFontSize;
  for (auto& button : m_buttons) common = std::min(common, button->titleLabel().fittedFontSize());
  for (auto& button : m_buttons) button->titleLabel().setFontSize(common);
}

}  // namespace farview::device
