#include "device/ui/BarItemButton.h"

#include <algorithm>

#include "device/canvas/Canvas.h"
#include "device/canvas/Gradient.h"

namespace farview::device {

namespace {

// The bezel's fill from top to bottom and its rim, by style.
struct BezelLook {
  Gradient fill;
  Color rim;
};

BezelLook lookOf(BarButtonItem::Style style) {
  if (style == BarButtonItem::Style::Done) {
    // The confirming button's blue: a lighter upper half over a deeper lower one.
    return {Gradient({Color{0.42, 0.62, 0.96, 1}, Color{0.22, 0.46, 0.89, 1}, Color{0.15, 0.38, 0.83, 1},
                      Color{0.13, 0.34, 0.78, 1}},
                     {0, 0.5, 0.5, 1}),
            Color{0.05, 0.14, 0.36, 1}};
  }
  // Bordered: the bar shows through, lightened, the upper half a little more.
  return {Gradient({Color{1, 1, 1, 0.34}, Color{1, 1, 1, 0.2}, Color{1, 1, 1, 0.1}, Color{1, 1, 1, 0.06}},
                   {0, 0.5, 0.5, 1}),
          Color{0, 0, 0, 0.6}};
}

}  // namespace

void BarItemButton::setStyle(BarButtonItem::Style style) {
  if (m_style == style) return;
  m_style = style;
  setNeedsDisplay();
}

Rect BarItemButton::bezel() const {
  const Rect b = bounds();
  const double height = std::max(0.0, std::min(kBezelHeight, b.height() - 2));
  return Rect(kBezelInset, (b.height() - height) / 2, std::max(0.0, b.width() - 2 * kBezelInset), height);
}

void BarItemButton::draw(Canvas& canvas, const Rect& dirty) {
  if (m_style == BarButtonItem::Style::Plain) {
    Button::draw(canvas, dirty);
    return;
  }
  const Rect r = bezel();
  if (r.isEmpty()) return;
  const BezelLook look = lookOf(m_style);
  canvas.saveState();
  canvas.beginPath();
  canvas.addRoundedRect(r, kCornerRadius);
  canvas.clip();
  canvas.drawLinearGradient(look.fill, Point{r.midX(), r.minY()}, Point{r.midX(), r.maxY()}, GradientExtendsBoth);
  if (ImageRef shown = image(state())) canvas.drawImageUpright(r, shown);
  if (isHighlighted()) {
    canvas.setFillColor(Color{0, 0, 0, 0.3});
    canvas.fillRect(r);
  }
  canvas.restoreState();
  canvas.setStrokeColor(look.rim);
  canvas.setLineWidth(1);
  canvas.beginPath();
  canvas.addRoundedRect(r.insetBy(0.5, 0.5), kCornerRadius - 0.5);
  canvas.strokePath();
}

}  // namespace farview::device
