#pragma once
// `BlueGradientButton`: a glossy dark-blue rounded button drawn by code, its path snapped to whole
// device pixels, with a darker gradient while highlighted. Redrawn when a touch changes its state.
// Threads: main thread only.

#include "device/ui/Button.h"

class BlueGradientButton : public farview::device::Button {
 public:
  explicit BlueGradientButton(farview::device::Rect frame = {});

  void draw(farview::device::Canvas& canvas, const farview::device::Rect& dirty) override;
  void touchesBegan(const farview::device::TouchSet& touches) override;
  void touchesMoved(const farview::device::TouchSet& touches) override;
  void touchesEnded(const farview::device::TouchSet& touches) override;
  void touchesCancelled(const farview::device::TouchSet& touches) override;

 private:
  unsigned m_previousState = 0;  // the control state seen at the last touch event
};
