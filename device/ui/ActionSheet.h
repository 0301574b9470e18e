#pragma once
// An action sheet: optional title and buttons (cancel, destructive, others, indexed in the order shown),
// a delegate; shown in a view's screen along its bottom edge, over a backdrop that takes every other
// touch (ButtonPanel). Its sheet view hosts subviews that take touches and its bounds may be set after
// showing. A person's tap on a button tells clicked, then dismisses; dismissing from code tells only
// did-dismiss.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/ButtonPanel.h"

namespace farview::device {

class ActionSheet;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int index) {}
};

class ActionSheet : public ButtonPanel {
 public:
  ActionSheet(Application& application, std::optional<std::string> title,
              const std::shared_ptr<ActionSheetDelegate>& delegate, std::vector<std::string> buttonTitles = {},
              int cancelButtonIndex = -1);

  int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
  int cancelButtonIndex() const { return m_cancelIndex; }
  // Shows the sheet at the bottom of `view`'s screen.
  void showInView(View& view);
  // The sheet itself (null until shown): callers add subviews and set its bounds.
  View* sheetView() const { return panelView(); }

 private:
  void tellClicked(int index) override;
  void tellDismissed(int index) override;

  std::optional<std::string> m_title;
  std::weak_ptr<ActionSheetDelegate> m_delegate;
  std::vector<std::string> m_buttonTitles;
  int m_cancelIndex;
};

}  // namespace farview::device
