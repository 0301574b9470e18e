/*
 * Paints a gloss from the top edge to the middle, not extended, so the lower half shows what lies
 * under the view. Then a dark one-point line goes along the bottom and a light one along the top,
 * both over the gloss.
 */
#include "app/widgets/Toolbar.h"

#include "device/canvas/Canvas.h"

using farview::device::Color;
using farview::device::Point;
using farview::device::Rect;

void Toolbar::draw(farview::device::Canvas& canvas, const Rect&) {
  const Rect b(Point{}, bounds().size);
  const double midX = b.x() + b.width() / 2;
  const double midY = b.y() + b.height() / 2;
  const farview::device::Gradient gloss({{0, Color::grey(1, 0.35)}, {1, Color::grey(1, 0.06)}});
  canvas.drawLinearGradient(gloss, Point{midX, 0}, Point{midX, midY}, farview::device::GradientExtendsNeither);

  canvas.setFillColor(Color::grey(0, 0.5));
  canvas.fillRect(Rect(b.x(), b.y() + b.height() - 1, b.width(), 1));
  canvas.setFillColor(Color::grey(1, 0.75));
  canvas.fillRect(Rect(b.x(), b.y(), b.width(), 1));
}
