#pragma once
// `BNRView`: a white rounded panel (radius 12) with a 2-point white rim around a translucent dark-blue
// glow, casting a soft shadow below itself.
// Threads: main thread only.

#include "device/ui/View.h"

class BNRView : public farview::device::View {
 public:
  explicit BNRView(farview::device::Rect frame = {});

  bool drawsContent() const override { return true; }
  void draw(farview::device::Canvas& canvas, const farview::device::Rect& dirty) override;
};
