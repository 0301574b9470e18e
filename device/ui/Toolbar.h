#pragma once
// A bar of items in order, each shown as a button laid out from left to right, as wide as its title
// needs with the room left shared out, every title in the same font. With a clear background the bar
// itself paints nothing; its items still do.
// Threads: main thread only.

#include <memory>
#include <vector>

#include "device/ui/BarButtonItem.h"
#include "device/ui/View.h"

namespace farview::device {

class Toolbar : public View {
 public:
  static constexpr double kTitleFontSize = 15;
  explicit Toolbar(Rect frame = {});

  const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
  void setItems(std::vector<std::shared_ptr<BarButtonItem>> items);
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<BarButtonItem>> m_items;
  std::vector<std::shared_ptr<Button>> m_buttons;
};

}  // namespace farview::device
