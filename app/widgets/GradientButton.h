#pragma once
// `GradientButton`: a button with rounded corners (radius 8), a border and a gradient sublayer made
// from its background colour: lighter towards the top at rest, darker while pressed. A button without a
// background colour draws its gradient clear. A cancelled touch keeps the pressed look until the next
// touch ends.
// Threads: main thread only.

#include "device/ui/Button.h"

class GradientButton : public farview::device::Button {
 public:
  explicit GradientButton(farview::device::Rect frame = {});

  // The gradient sublayer (the lowest of the button's layer).
  farview::device::GradientLayer& gradientLayer() { return layer().gradients().front(); }
  void buttonUp();
  void buttonDown();

  void layoutSubviews() override;
  void touchesBegan(const farview::device::TouchSet& touches) override;
  void touchesEnded(const farview::device::TouchSet& touches) override;

 private:
  // Colours c × first × second, c, c × first (top to bottom) at 0.3, 0.6 and 1.0.
  void applyGradient(double first, double second);
};
