/*
 * Builds an alert on ButtonPanel. The constructor puts the cancel title first so it takes index 0,
 * and addButtonWithTitle appends after the others. show maps button indices to panel rows, and the
 * overrides pass taps and dismissals on to the weakly held delegate.
 */
#include "device/ui/AlertView.h"

#include "device/ui/UiThread.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

AlertView::AlertView(Application& application, std::optional<std::string> title, std::string message,
                     const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : ButtonPanel(application),
      m_title(std::move(title)),
      m_message(std::move(message)),
      m_delegate(delegate),
      m_hasCancel(cancelButtonTitle.has_value()) {
  FARVIEW_UI_THREAD();
  if (cancelButtonTitle) m_buttonTitles.push_back(*cancelButtonTitle);
  for (auto& t : otherButtonTitles) m_buttonTitles.push_back(std::move(t));
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  // An index out of range, including -1 when there is no cancel button, gives an empty title
  // instead of failing.
  return index >= 0 && index < numberOfButtons() ? m_buttonTitles[static_cast<std::size_t>(index)] : std::string();
}

int AlertView::addButtonWithTitle(const std::string& title) {
  m_buttonTitles.push_back(title);
  // Returns the index the new button now has, the count less one: 2 for a third button.
  return numberOfButtons() - 1;
}

void AlertView::show() {
  Look look;
  look.width = 284;
  look.cornerRadius = 8;
  look.panel = Color{0.1, 0.2, 0.45, 1};
  look.button = Color{0.3, 0.4, 0.65, 1};
  // The cancel button goes last on the panel, as people expect it at the bottom; its index stays 0.
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < m_buttonTitles.size(); ++i) {
    // With a cancel button this builds [n-1, 0, 1, ..., n-2], so three buttons give [2, 0, 1].
    // Without one it is [0, 1, 2].
    rows.push_back(m_hasCancel ? (i == 0 ? m_buttonTitles.size() - 1 : i - 1) : i);
  }
  showPanel(look, m_title, m_message, m_buttonTitles, rows);
}

void AlertView::tellClicked(int index) {
  tellWeak(m_delegate, [&](AlertViewDelegate& d) { d.alertViewClickedButtonAtIndex(*this, index); });
}

void AlertView::tellDismissed(int index) {
  tellWeak(m_delegate, [&](AlertViewDelegate& d) { d.alertViewDidDismissWithButtonIndex(*this, index); });
}

}  // namespace farview::device
