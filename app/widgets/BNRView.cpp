/*
 * Draws a white rounded panel, then clips to an inset rounded rect and fills it with a radial glow
 * from its centre. The layer carries the shadow.
 */
#include "app/widgets/BNRView.h"

#include "device/canvas/Canvas.h"

using farview::device::Canvas;
using farview::device::Color;
using farview::device::Point;
using farview::device::Rect;

BNRView::BNRView(Rect frame) : View(frame) {
  // Every device profile's system reaches the layer shadows (3.2 and later).
  layer().shadowColor = Color{0, 0, 0, 0.5};
  layer().shadowOpacity = 0.5;
  layer().shadowRadius = 2;
  layer().shadowOffset = {0, 5};
  // Unclipped, so the shadow offset 5 points below can show outside the bounds.
  setClipsToBounds(false);
}

void BNRView::draw(Canvas& canvas, const Rect&) {
  const Rect b(Point{}, bounds().size);
  canvas.beginPath();
  canvas.addRoundedRect(b, 12);
  canvas.setFillColor(Color::white());
  canvas.fillPath();

  canvas.beginPath();
  canvas.addRoundedRect(Rect(b.x() + 2, b.y() + 2, b.width() - 4, b.height() - 4), 10);
  canvas.clip();
  const farview::device::Gradient glow({{0, {0, 0, 0.5, 0.3}}, {1, {0, 0, 0.5, 0.6}}});
  const Point centre{b.width() / 2, b.height() / 2};
  // Extending after the end fills the clipped area beyond radius 160 with the outer stop's colour.
  canvas.drawRadialGradient(glow, centre, 0, centre, 160, farview::device::GradientExtendsAfterEnd);
}
