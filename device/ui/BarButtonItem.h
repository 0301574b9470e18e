#pragma once
// An item of a toolbar or navigation bar: a title or an image, a style (0 plain, 1 bordered, 2 done),
// enabled, and a target-action. The bar shows it as a button drawn in its style (BarItemButton), which
// follows every change of the item; tapping that runs the action.
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "device/canvas/Image.h"

namespace farview::device {

class BarItemButton;
class Button;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  enum class Style : int { Plain = 0, Bordered = 1, Done = 2 };
  using Action = std::function<void(BarButtonItem& sender)>;

  explicit BarButtonItem(std::string title = "", Style style = Style::Plain) : m_title(std::move(title)), m_style(style) {}

  const std::string& title() const { return m_title; }
  void setTitle(const std::string& title);
  const ImageRef& image() const { return m_image; }
  void setImage(ImageRef image) { m_image = std::move(image); }
  Style style() const { return m_style; }
  void setStyle(Style style);
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool enabled);
  int tag = 0;

  // `target` is held weakly; null makes an action that lives as long as the item.
  void setTarget(const std::shared_ptr<const void>& target, Action action);
  // What a tap on its button does.
  void perform();
  // The button that shows it in a bar (made by the bar).
  std::shared_ptr<Button> makeButton();
  Button* button() const;

 private:
  void refreshButton();
  std::string m_title;
  ImageRef m_image;
  Style m_style;
  bool m_enabled = true;
  bool m_weakTarget = false;
  std::weak_ptr<const void> m_target;
  Action m_action;
  std::weak_ptr<BarItemButton> m_button;
};

}  // namespace farview::device
