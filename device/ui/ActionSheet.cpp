/*
 * Builds an action sheet on ButtonPanel. The constructor keeps the title, button titles and cancel
 * index, and holds the delegate only weakly. showInView hands showPanel a look anchored to the
 * bottom, and the two overrides pass taps and dismissals on to the delegate.
 */
#include "device/ui/ActionSheet.h"

#include "device/ui/UiThread.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

ActionSheet::ActionSheet(Application& application, std::optional<std::string> title,
                         const std::shared_ptr<ActionSheetDelegate>& delegate, std::vector<std::string> buttonTitles,
                         int cancelButtonIndex)
    : ButtonPanel(application),
      m_title(std::move(title)),
      m_delegate(delegate),
      m_buttonTitles(std::move(buttonTitles)),
      m_cancelIndex(cancelButtonIndex) {
  FARVIEW_UI_THREAD();
}

void ActionSheet::showInView(View&) {
  Look look;
  look.alongBottom = true;
  look.rowHeight = 50;
  look.titleSize = 15;
  look.panel = Color{0.2, 0.2, 0.25, 1};
  look.button = Color{0.5, 0.5, 0.55, 1};
  std::vector<std::size_t> rows;
  // Each button keeps its own row, in the order given, so rows is just 0, 1, 2, ...; unlike an
  // alert, the cancel button is not moved.
  for (std::size_t i = 0; i < m_buttonTitles.size(); ++i) rows.push_back(i);
  showPanel(look, m_title, "", m_buttonTitles, rows);
}

void ActionSheet::tellClicked(int index) {
  tellWeak(m_delegate, [&](ActionSheetDelegate& d) { d.actionSheetClickedButtonAtIndex(*this, index); });
}

void ActionSheet::tellDismissed(int index) {
  tellWeak(m_delegate, [&](ActionSheetDelegate& d) { d.actionSheetDidDismissWithButtonIndex(*this, index); });
}

}  // namespace farview::device
