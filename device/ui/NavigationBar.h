#pragma once
// A bar with one navigation item: its title, its left and right bar button items, and a back button
// (when a back title is given) that calls the back handler. Usable alone or in a navigation stack.
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "device/ui/Button.h"
#include "device/ui/Label.h"
#include "device/ui/NavigationItem.h"
#include "device/ui/View.h"

namespace farview::device {

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  explicit NavigationBar(Rect frame = {});

  // Shows `item`; `backTitle` empty: no back button.
  void setItem(const NavigationItem& item, const std::string& backTitle = "");
  const NavigationItem& item() const { return m_item; }
  void setBackHandler(std::function<void()> handler) { m_backHandler = std::move(handler); }
  Button* backButton() const { return m_backButton.get(); }
  Label& titleLabel() { return *m_titleLabel; }
  void layoutSubviews() override;

 private:
  NavigationItem m_item;
  std::shared_ptr<Label> m_titleLabel;
  std::shared_ptr<Button> m_backButton;
  std::shared_ptr<Button> m_leftButton;
  std::shared_ptr<Button> m_rightButton;
  std::function<void()> m_backHandler;
};

}  // namespace farview::device
