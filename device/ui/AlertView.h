#pragma once
// An alert: title (may be absent), message, delegate (may be absent), a cancel button (index 0 when
// given) then the other buttons in order. While shown the system holds it and it covers the screen;
// alerts stack, the newest on top. A person's tap on a button tells the delegate clicked, then dismisses
// (did-dismiss with that index). Dismissing from code (any index, also -1) never tells clicked.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/PanelBackdrop.h"

namespace farview::device {

class AlertView;
class Application;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, int index) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, int index) {}
};

class AlertView : public HeldPanel, public std::enable_shared_from_this<AlertView> {
 public:
  AlertView(Application& application, std::optional<std::string> title, std::string message,
            const std::shared_ptr<AlertViewDelegate>& delegate, std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);
  ~AlertView();

  const std::optional<std::string>& title() const { return m_title; }
  const std::string& message() const { return m_message; }
  int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return m_hasCancel ? 0 : -1; }
  int addButtonWithTitle(const std::string& title);
  int tag = 0;

  void show();
  bool isVisible() const { return m_visible; }
  // From code: dismisses without telling clicked.
  void dismissWithClickedButtonIndex(int index, bool animated);
  // The button view of `index` while shown (the driver taps it).
  Button* buttonView(int index) const;

 private:
  void buttonTapped(int index);
  void dismiss(int index);

  Application& m_application;
  std::optional<std::string> m_title;
  std::string m_message;
  std::weak_ptr<AlertViewDelegate> m_delegate;
  bool m_hasCancel;
  std::vector<std::string> m_buttonTitles;
  bool m_visible = false;
  std::shared_ptr<PanelBackdrop> m_backdrop;
  std::vector<std::shared_ptr<Button>> m_buttons;
};

}  // namespace farview::device
