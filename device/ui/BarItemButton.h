#pragma once
// The button that shows a bar button item in a toolbar or a navigation bar, drawn in the item's style
// as the phone draws it: plain, its title alone on the bar; bordered, on a rounded bezel a shade lighter
// than the bar with a dark rim; done, on the rounded bezel in the highlighted blue of a confirming
// button. The bezel is 30 points high at most, centred, 3 points in from the button's sides (the bar
// shows between two items); pressed, it darkens.
// Threads: main thread only.

#include "device/ui/BarButtonItem.h"
#include "device/ui/Button.h"

namespace farview::device {

class BarItemButton : public Button {
 public:
  static constexpr double kBezelHeight = 30;
  static constexpr double kBezelInset = 3;
  static constexpr double kCornerRadius = 5;

  explicit BarItemButton(Rect frame = {}) : Button(frame) {}

  BarButtonItem::Style style() const { return m_style; }
  void setStyle(BarButtonItem::Style style);
  // Where the bezel lies in the button's bounds (bordered and done).
  Rect bezel() const;

  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  BarButtonItem::Style m_style = BarButtonItem::Style::Plain;
};

}  // namespace farview::device
