#pragma once
// An action sheet: optional title and buttons (cancel, destructive, others, indexed in the order shown),
// a delegate; shown in a view's screen along its bottom edge, over a backdrop that takes every other
// touch. Its sheet view hosts subviews that take touches and its bounds may be set after showing. A
// person's tap on a button tells clicked, then dismisses; dismissing from code tells only did-dismiss.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/PanelBackdrop.h"

namespace farview::device {

class ActionSheet;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int index) {}
};

class ActionSheet : public HeldPanel, public std::enable_shared_from_this<ActionSheet> {
 public:
  ActionSheet(Application& application, std::optional<std::string> title,
              const std::shared_ptr<ActionSheetDelegate>& delegate, std::vector<std::string> buttonTitles = {},
              int cancelButtonIndex = -1);
  ~ActionSheet();

  int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
  int cancelButtonIndex() const { return m_cancelIndex; }
  // Shows the sheet at the bottom of `view`'s screen.
  void showInView(View& view);
  bool isVisible() const { return m_visible; }
  // The sheet itself (null until shown): callers add subviews and set its bounds.
  View* sheetView() const { return m_sheet.get(); }
  void dismissWithClickedButtonIndex(int index, bool animated);
  Button* buttonView(int index) const;

 private:
  void buttonTapped(int index);
  void dismiss(int index);

  Application& m_application;
  std::optional<std::string> m_title;
  std::weak_ptr<ActionSheetDelegate> m_delegate;
  std::vector<std::string> m_buttonTitles;
  int m_cancelIndex;
  bool m_visible = false;
  std::shared_ptr<PanelBackdrop> m_backdrop;
  std::shared_ptr<View> m_sheet;
  std::vector<std::shared_ptr<Button>> m_buttons;
};

}  // namespace farview::device
