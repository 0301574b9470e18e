/*
 * Draws a rounded outline with 7-point corners, fills it with a vertical gradient clipped to the
 * path, and strokes the path. draw reads state() to pick the gradient, so the touch overrides ask
 * for a redraw when the state may have changed.
 */
#include "app/widgets/BlueGradientButton.h"

#include <cmath>

#include "device/canvas/Canvas.h"

using farview::device::Canvas;
using farview::device::Color;
using farview::device::Gradient;
using farview::device::Point;

BlueGradientButton::BlueGradientButton(farview::device::Rect frame) : Button(frame) {
  setOpaque(false);
  setBackgroundColor(Color{1, 1, 1, 0});
  titleLabel().setTextColor(Color::white());
}

void BlueGradientButton::draw(Canvas& canvas, const farview::device::Rect& dirty) {
  // The path is the only fill, so the background is forced clear on each draw and the corners
  // outside the path show through.
  if (backgroundColor() != Color::clear()) setBackgroundColor(Color::clear());
  const double W = bounds().width();
  const double H = bounds().height();

  // Snapping to whole device pixels. A button of width 0.5 or less has no meaningful scale: it draws
  // unsnapped (e = f = 1) instead of dividing by zero or taking a negative scale.
  double e = 1;
  double f = 1;
  // For W = 100, e = (1 + 100/99.5)/2 ≈ 1.0025, f = 1 and t = 0.5. So s(7) = (round(7.5175) −
  // 0.5)/e ≈ 7.481, and each point lands on a half pixel.
  if (W > 0.5) {
    e = (1 + W / (W - 0.5)) / 2;
    f = e < 1 ? std::ceil(e) : std::round(e);
  }
  const double t = std::fmod(e * (f / e * 0.5), 1.0);
  auto s = [e, t](double v) { return (std::round(static_cast<float>(e * v + t)) - t) / e; };
  auto move = [&](double x, double y) { canvas.moveTo(s(x), s(y)); };
  auto line = [&](double x, double y) { canvas.lineTo(s(x), s(y)); };
  auto curve = [&](double ax, double ay, double bx, double by, double x, double y) {
    canvas.curveTo(s(ax), s(ay), s(bx), s(by), s(x), s(y));
  };
  auto path = [&] {
    canvas.beginPath();
    move(W - 7, H);
    curve(W - 3.5, H, W - 0.5, H - 3.5, W - 0.5, H - 7);
    line(W - 0.5, 7);
    curve(W - 0.5, 3.5, W - 3.5, 0, W - 7, 0);
    line(7, 0);
    curve(3.5, 0, 0, 3.5, 0, 7);
    line(0, H - 7);
    curve(0, H - 3.5, 3.5, H, 7, H);
    line(W - 7, H);
    canvas.closePath();
  };

  const Gradient gradient =
      state() == farview::device::control_state::kHighlighted
          ? Gradient({{0, {0, 0, 0, 1}},
                      {0.51, {0.137, 0.155, 0.208, 1}},
                      {0.654, {0.237, 0.257, 0.305, 1}},
                      {1, {0.656, 0.683, 0.713, 1}}})
          : Gradient({{0, {0.283, 0.32, 0.414, 1}}, {0.483, {0.186, 0.223, 0.326, 1}}, {1, {0.82, 0.834, 0.87, 1}}});

  // The state is saved so restoreState drops the clip before the stroke; otherwise the stroke
  // would be cut by its own path.
  canvas.saveState();
  path();
  canvas.clip(farview::device::FillRule::EvenOdd);
  // The first stop is at the bottom, the last at the top.
  canvas.drawLinearGradient(gradient, Point{W / 2, H}, Point{W / 2, 0}, farview::device::GradientExtendsBoth);
  canvas.restoreState();

  path();
  canvas.setStrokeColor(Color{0.076, 0.103, 0.195, 1});
  // f / e is about one device pixel: 1 / 1.0025 for W = 100.
  canvas.setLineWidth(f / e);
  canvas.setLineCap(farview::device::LineCap::Square);
  canvas.strokePath();
  // The title label, a subview, shows on top.
}

void BlueGradientButton::touchesBegan(const farview::device::TouchSet& touches) {
  Button::touchesBegan(touches);
  setNeedsDisplay();
  m_previousState = state();
}

void BlueGradientButton::touchesMoved(const farview::device::TouchSet& touches) {
  Button::touchesMoved(touches);
  // The base call runs first, so state() already reflects the move; redrawing only on a change
  // avoids a redraw for every moved point.
  if (state() != m_previousState) setNeedsDisplay();
  m_previousState = state();
}

void BlueGradientButton::touchesEnded(const farview::device::TouchSet& touches) {
  Button::touchesEnded(touches);
  setNeedsDisplay();
}

void BlueGradientButton::touchesCancelled(const farview::device::TouchSet& touches) {
  Button::touchesCancelled(touches);
  setNeedsDisplay();
}
