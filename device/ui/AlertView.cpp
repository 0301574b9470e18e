#include "device/ui/AlertView.h"

#include "device/ui/Application.h"
#include "device/ui/Label.h"
#include "device/ui/UiThread.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

AlertView::AlertView(Application& application, std::optional<std::string> title, std::string message,
                     const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : m_application(application),
      m_title(std::move(title)),
      m_message(std::move(message)),
      m_delegate(delegate),
      m_hasCancel(cancelButtonTitle.has_value()) {
  FARVIEW_UI_THREAD();
  if (cancelButtonTitle) m_buttonTitles.push_back(*cancelButtonTitle);
  for (auto& t : otherButtonTitles) m_buttonTitles.push_back(std::move(t));
}

AlertView::~AlertView() {
  if (m_backdrop) m_backdrop->removeFromSuperview();
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? m_buttonTitles[static_cast<std::size_t>(index)] : std::string();
}

int AlertView::addButtonWithTitle(const std::string& title) {
  m_buttonTitles.push_back(title);
  return numberOfButtons() - 1;
}

Button* AlertView::buttonView(int index) const {
  return index >= 0 && index < static_cast<int>(m_buttons.size()) ? m_buttons[static_cast<std::size_t>(index)].get() : nullptr;
}

void AlertView::show() {
  FARVIEW_UI_THREAD();
  if (m_visible) return;
  m_visible = true;
  m_application.holdPanel(shared_from_this());
  m_backdrop = View::make<PanelBackdrop>();
  m_backdrop->showIn(m_application, Window::Level::Alert);
  const Rect area = m_backdrop->bounds();
  const double width = 284, rowHeight = 44;
  const double height = 100 + rowHeight * static_cast<double>(m_buttonTitles.size());
  auto panel = View::make(Rect((area.width() - width) / 2, std::max(0.0, (area.height() - height) / 2), width, height));
  panel->setBackgroundColor(Color{0.1, 0.2, 0.45, 0.95});
  panel->layer().cornerRadius = 8;
  m_backdrop->addSubview(panel);
  auto titleLabel = View::make<Label>(Rect(10, 10, width - 20, 24));
  titleLabel->setText(m_title.value_or(""));
  titleLabel->setTextColor(Color::white());
  titleLabel->setAlignment(TextAlignment::Center);
  panel->addSubview(titleLabel);
  auto messageLabel = View::make<Label>(Rect(10, 40, width - 20, 50));
  messageLabel->setText(m_message);
  messageLabel->setTextColor(Color::white());
  messageLabel->setAlignment(TextAlignment::Center);
  messageLabel->setFontSize(15);
  panel->addSubview(messageLabel);
  m_buttons.clear();
  // The cancel button goes last on the panel, as people expect it at the bottom; its index stays 0.
  for (std::size_t i = 0; i < m_buttonTitles.size(); ++i) {
    const std::size_t row = m_hasCancel ? (i == 0 ? m_buttonTitles.size() - 1 : i - 1) : i;
    std::weak_ptr<AlertView> self = weak_from_this();
    const int index = static_cast<int>(i);
    auto button = PanelBackdrop::makeButton(
        Rect(10, 100 + rowHeight * static_cast<double>(row), width - 20, rowHeight - 6), m_buttonTitles[i],
        Color{0.3, 0.4, 0.65, 1}, [self, index] {
          if (auto a = self.lock()) a->buttonTapped(index);
        });
    panel->addSubview(button);
    m_buttons.push_back(button);
  }
}

void AlertView::buttonTapped(int index) {
  if (!m_visible) return;
  auto keep = shared_from_this();
  tellWeak(m_delegate, [&](AlertViewDelegate& d) { d.alertViewClickedButtonAtIndex(*this, index); });
  dismiss(index);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  FARVIEW_UI_THREAD();
  if (!m_visible) return;
  auto keep = shared_from_this();
  dismiss(index);
}

void AlertView::dismiss(int index) {
  if (!m_visible) return;
  m_visible = false;
  if (m_backdrop) m_backdrop->removeFromSuperview();
  m_backdrop.reset();
  m_buttons.clear();
  tellWeak(m_delegate, [&](AlertViewDelegate& d) { d.alertViewDidDismissWithButtonIndex(*this, index); });
  m_application.releasePanel(this);
}

}  // namespace farview::device
