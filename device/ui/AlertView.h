#pragma once
// An alert: title (may be absent), message, delegate (may be absent), a cancel button (index 0 when
// given) then the other buttons in order; the cancel button shows last, at the bottom. While shown the
// system holds it and it covers the screen; alerts stack, the newest on top. Its title and message wrap
// over as many lines as they need (ButtonPanel). A person's tap on a button tells the delegate clicked,
// then dismisses (did-dismiss with that index). Dismissing from code (any index, also -1) never tells
// clicked.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/ButtonPanel.h"

namespace farview::device {

class AlertView;
class Application;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, int index) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) {}
};

class AlertView : public ButtonPanel {
 public:
  AlertView(Application& application, std::optional<std::string> title, std::string message,
            const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);

  const std::optional<std::string>& title() const { return m_title; }
  const std::string& message() const { return m_message; }
  int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return m_hasCancel ? 0 : -1; }
  int addButtonWithTitle(const std::string& title);
  int tag = 0;

  void show();

 private:
  void tellClicked(int index) override;
  void tellDismissed(int index) override;

  std::optional<std::string> m_title;
  std::string m_message;
  std::weak_ptr<AlertViewDelegate> m_delegate;
  bool m_hasCancel;
  std::vector<std::string> m_buttonTitles;
};

}  // namespace farview::device
