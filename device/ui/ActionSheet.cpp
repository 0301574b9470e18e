#include "device/ui/ActionSheet.h"

#include "device/ui/UiThread.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

ActionSheet::ActionSheet(Application& application, std::optional<std::string> title,
                         const std::shared_ptr<ActionSheetDelegate>& delegate, std::vector<std::string> buttonTitles,
                         int cancelButtonIndex)
    : m_application(application),
      m_title(std::move(title)),
      m_delegate(delegate),
      m_buttonTitles(std::move(buttonTitles)),
      m_cancelIndex(cancelButtonIndex) {
  FARVIEW_UI_THREAD();
}

ActionSheet::~ActionSheet() {
  if (m_backdrop) m_backdrop->removeFromSuperview();
}

Button* ActionSheet::buttonView(int index) const {
  return index >= 0 && index < static_cast<int>(m_buttons.size()) ? m_buttons[static_cast<std::size_t>(index)].get() : nullptr;
}

void ActionSheet::showInView(View&) {
  FARVIEW_UI_THREAD();
  if (m_visible) return;
  m_visible = true;
  m_application.holdPanel(shared_from_this());
  m_backdrop = View::make<PanelBackdrop>();
  m_backdrop->showIn(m_application, Window::Level::Alert);
  const Rect area = m_backdrop->bounds();
  const double rowHeight = 50;
  const double height = 20 + rowHeight * static_cast<double>(m_buttonTitles.size()) + (m_title ? 30 : 0);
  m_sheet = View::make(Rect(0, area.height() - height, area.width(), height));
  m_sheet->setBackgroundColor(Color{0.2, 0.2, 0.25, 0.95});
  m_backdrop->addSubview(m_sheet);
  for (std::size_t i = 0; i < m_buttonTitles.size(); ++i) {
    std::weak_ptr<ActionSheet> self = weak_from_this();
    const int index = static_cast<int>(i);
    auto button = PanelBackdrop::makeButton(
        Rect(20, 10 + (m_title ? 30 : 0) + rowHeight * static_cast<double>(i), area.width() - 40, rowHeight - 8),
        m_buttonTitles[i], Color{0.5, 0.5, 0.55, 1}, [self, index] {
          if (auto s = self.lock()) s->buttonTapped(index);
        });
    m_sheet->addSubview(button);
    m_buttons.push_back(button);
  }
}

void ActionSheet::buttonTapped(int index) {
  if (!m_visible) return;
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](ActionSheetDelegate& d) { d.actionSheetClickedButtonAtIndex(*this, index); });
  dismiss(index);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  FARVIEW_UI_THREAD();
  auto keep = shared_from_this();
  dismiss(index);
}

void ActionSheet::dismiss(int index) {
  if (!m_visible) return;
  m_visible = false;
  if (m_backdrop) m_backdrop->removeFromSuperview();
  m_backdrop.reset();
  m_buttons.clear();
  tellWeak(m_delegate, [&](ActionSheetDelegate& d) { d.actionSheetDidDismissWithButtonIndex(*this, index); });
  m_application.releasePanel(this);
}

}  // namespace farview::device
