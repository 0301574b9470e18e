#include "app/widgets/BNRView.h"

#include <numbers>

#include "device/canvas/Canvas.h"

using farview::device::Canvas;
using farview::device::Color;
using farview::device::Point;
using farview::device::Rect;

namespace {

// The rounded rectangle of the panel: straight edges joined by quarter arcs drawn clockwise (by
// decreasing angle).
void addRoundedRect(Canvas& canvas, const Rect& r, double radius) {
  const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
  constexpr double pi = std::numbers::pi;
  canvas.beginPath();
  canvas.moveTo(x, y + radius);
  canvas.lineTo(x, y + h - radius);
  canvas.addArc(x + radius, y + h - radius, radius, pi, pi / 2, true);
  canvas.lineTo(x + w - radius, y + h);
  canvas.addArc(x + w - radius, y + h - radius, radius, pi / 2, 0, true);
  canvas.lineTo(x + w, y + radius);
  canvas.addArc(x + w - radius, y + radius, radius, 0, -pi / 2, true);
  canvas.lineTo(x + radius, y);
  canvas.addArc(x + radius, y + radius, radius, -pi / 2, pi, true);
}

}  // namespace

BNRView::BNRView(Rect frame) : View(frame) {
  // Every device profile's system reaches the layer shadows (3.2 and later).
  layer().shadowColor = Color{0, 0, 0, 0.5};
  layer().shadowOpacity = 0.5;
  layer().shadowRadius = 2;
  layer().shadowOffset = {0, 5};
  setClipsToBounds(false);
}

void BNRView::draw(Canvas& canvas, const Rect&) {
  const Rect b(Point{}, bounds().size);
  addRoundedRect(canvas, b, 12);
  canvas.setFillColor(Color::white());
  canvas.fillPath();

  addRoundedRect(canvas, Rect(b.x() + 2, b.y() + 2, b.width() - 4, b.height() - 4), 10);
  canvas.clip();
  const farview::device::Gradient glow({{0, {0, 0, 0.5, 0.3}}, {1, {0, 0, 0.5, 0.6}}});
  const Point centre{b.width() / 2, b.height() / 2};
  canvas.drawRadialGradient(glow, centre, 0, centre, 160, farview::device::GradientExtendsAfterEnd);
}
