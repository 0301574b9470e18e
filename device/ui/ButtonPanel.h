#pragma once
// What an alert and an action sheet share: shown over a backdrop that covers the screen and takes every
// other touch, an opaque panel with an optional title and message, wrapped at word boundaries over as
// many lines as they need, and a column of buttons below them. The panel grows with its text; when it
// would be taller than the screen, the text scrolls and the buttons stay in view. While shown the system
// holds the panel. A person's tap on a button tells clicked, then dismisses (did-dismiss with that
// index); dismissing from code tells only did-dismiss.
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/canvas/Color.h"
#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/PanelBackdrop.h"

namespace farview::device {

class ScrollView;

class ButtonPanel : public HeldPanel, public std::enable_shared_from_this<ButtonPanel> {
 public:
  ~ButtonPanel() override;

  bool isVisible() const { return m_visible; }
  // From code: dismisses without telling clicked.
  void dismissWithClickedButtonIndex(int index, bool animated);
  // The button view of `index` while shown (the driver taps it).
  Button* buttonView(int index) const;

 protected:
  // How a kind of panel looks.
  struct Look {
    double width = 0;        // 0: the screen's width
    bool alongBottom = false;  // at the bottom edge (a sheet), else in the middle (an alert)
    double cornerRadius = 0;
    double rowHeight = 44;   // a button's row
    double titleSize = 17;
    double messageSize = 15;
    Color panel;
    Color button;
  };

  explicit ButtonPanel(Application& application) : m_application(application) {}

  // Shows the panel: `titles` by index, `rows[i]` the row of button i from the top.
  void showPanel(const Look& look, const std::optional<std::string>& title, const std::string& message,
                 const std::vector<std::string>& titles, const std::vector<std::size_t>& rows);
  View* panelView() const { return m_panel.get(); }

  virtual void tellClicked(int index) = 0;
  virtual void tellDismissed(int index) = 0;

 private:
  void buttonTapped(int index);
  void dismiss(int index);

  Application& m_application;
  bool m_visible = false;
  std::shared_ptr<PanelBackdrop> m_backdrop;
  std::shared_ptr<View> m_panel;
  std::shared_ptr<ScrollView> m_text;
  std::vector<std::shared_ptr<Button>> m_buttons;
};

}  // namespace farview::device
