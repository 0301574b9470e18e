/*
 * Draws an indicator view that ignores touches and starts hidden. Start and stop set m_animating,
 * show or hide the view according to hides-when-stopped, and ask for a redraw. draw strokes an
 * open arc only while animating.
 */
#include "device/ui/ActivityIndicator.h"

#include <algorithm>
#include <cmath>

#include "device/canvas/Canvas.h"

namespace farview::device {

ActivityIndicator::ActivityIndicator(Rect frame) : View(frame) {
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicator::startAnimating() {
  m_animating = true;
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicator::stopAnimating() {
  m_animating = false;
  if (m_hidesWhenStopped) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicator::setHidesWhenStopped(bool hides) {
  m_hidesWhenStopped = hides;
  // The setting only changes visibility while stopped; a running indicator stays shown.
  if (!m_animating) setHidden(hides);
}

void ActivityIndicator::draw(Canvas& canvas, const Rect&) {
  if (!m_animating) return;
  const Rect b = bounds();
  const double r = std::min(b.width(), b.height()) / 2;
  canvas.setStrokeColor(Color::grey(0.5));
  canvas.setLineWidth(std::max(1.0, r / 4));
  canvas.beginPath();
  // The arc spans 4.5 radians, short of a full circle, so it leaves a gap. For a 20×20 view: r is
  // 10, the arc radius 7 and the line width 2.5, with a floor of 1.
  canvas.addArc(b.midX(), b.midY(), r * 0.7, 0, 4.5, false);
  canvas.strokePath();
}

}  // namespace farview::device
