/*
 * Holds a centred title label and up to three buttons, which are rebuilt on each setItem call.
 * setItem drops the previous buttons and builds a back button only when a back title is given and
 * the item has no left button. It then lays out at once, so the frames are valid when it returns.
 */
#include "device/ui/NavigationBar.h"

#include "device/ui/BarButtonItem.h"

namespace farview::device {

NavigationBar::NavigationBar(Rect frame) : View(frame) {
  setBackgroundColor(Color{0.43, 0.5, 0.58, 1});
  m_titleLabel = View::make<Label>();
  m_titleLabel->setAlignment(TextAlignment::Center);
  m_titleLabel->setFontSize(20);
  m_titleLabel->setTextColor(Color::white());
  addSubview(m_titleLabel);
}

void NavigationBar::setItem(const NavigationItem& item, const std::string& backTitle) {
  m_item = item;
  m_titleLabel->setText(item.title);
  // The old buttons leave the view tree and are released first, so repeated calls never stack
  // buttons.
  for (auto* b : {&m_backButton, &m_leftButton, &m_rightButton}) {
    if (*b) (*b)->removeFromSuperview();
    b->reset();
  }
  if (!backTitle.empty() && !item.leftBarButtonItem) {
    m_backButton = View::make<Button>();
    m_backButton->setTitle(backTitle);
    m_backButton->addAction(
        [this](Control&) {
          // The handler is read when the tap happens, so a later setBackHandler still takes
          // effect.
          if (m_backHandler) m_backHandler();
        },
        control_events::kTouchUpInside);
    addSubview(m_backButton);
  }
  if (item.leftBarButtonItem) {
    m_leftButton = item.leftBarButtonItem->makeButton();
    addSubview(m_leftButton);
  }
  if (item.rightBarButtonItem) {
    m_rightButton = item.rightBarButtonItem->makeButton();
    addSubview(m_rightButton);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
  const Rect b = bounds();
  // Fixed 80-point side columns: on a 320-wide bar the title is 160 wide at x 80, and on a bar
  // narrower than 160 its width is 0.
  const double side = 80;
  m_titleLabel->setFrame(Rect(side, 0, std::max(0.0, b.width() - 2 * side), b.height()));
  // The back and left buttons share one slot; the condition in setItem keeps them from both being
  // present.
  if (m_backButton) m_backButton->setFrame(Rect(5, 7, side - 10, b.height() - 14));
  if (m_leftButton) m_leftButton->setFrame(Rect(5, 7, side - 10, b.height() - 14));
  if (m_rightButton) m_rightButton->setFrame(Rect(b.width() - side + 5, 7, side - 10, b.height() - 14));
}

}  // namespace farview::device
