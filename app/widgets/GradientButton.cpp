/*
 * Keeps a gradient sublayer at the bottom of the button's layer, sized to its bounds. Its colours
 * are derived again from the background colour on each press and release.
 */
#include "app/widgets/GradientButton.h"

using farview::device::Color;

namespace {

// Every component, alpha too, multiplied in double precision and kept in single precision.
Color times(const Color& c, double factor) {
  // Alpha is scaled too, so the opacity shifts with the factor.
  return {static_cast<float>(c.red * factor), static_cast<float>(c.green * factor),
          static_cast<float>(c.blue * factor), static_cast<float>(c.alpha * factor)};
}

}  // namespace

GradientButton::GradientButton(farview::device::Rect frame) : Button(frame) {
  layer().cornerRadius = 8;
  layer().masksToBounds = true;
  layer().borderWidth = 1;
  farview::device::GradientLayer gradient;
  gradient.frame = bounds();
  layer().insertGradient(std::move(gradient), 0);
  buttonUp();
}

void GradientButton::applyGradient(double first, double second) {
  const Color c = backgroundColor().value_or(Color::clear());
  const Color c1 = times(c, first);
  const Color c2 = times(c1, second);
  // buttonUp gives c × 1.14, c, c × 0.95; buttonDown gives c × 0.81, c, c × 0.9.
  gradientLayer().colors = {c2, c, c1};
  gradientLayer().locations = {0.3, 0.6, 1.0};
  setNeedsDisplay();
}

void GradientButton::buttonUp() { applyGradient(0.95, 1.2); }

void GradientButton::buttonDown() { applyGradient(0.9, 0.9); }

void GradientButton::layoutSubviews() {
  // The sublayer was sized only at construction, so it follows each bounds change here.
  gradientLayer().frame = bounds();
  Button::layoutSubviews();
}

void GradientButton::touchesBegan(const farview::device::TouchSet& touches) {
  buttonDown();
  Button::touchesBegan(touches);
}

void GradientButton::touchesEnded(const farview::device::TouchSet& touches) {
  buttonUp();
  Button::touchesEnded(touches);
}
