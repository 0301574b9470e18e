#pragma once
// `Toolbar`: the glossy background behind the application's toolbars: a light gloss over the upper
// half, a dark line along the bottom and a light line along the top.
// Threads: main thread only.

#include "device/ui/View.h"

class Toolbar : public farview::device::View {
 public:
  explicit Toolbar(farview::device::Rect frame = {}) : View(frame) {}

  bool drawsContent() const override { return true; }
  void draw(farview::device::Canvas& canvas, const farview::device::Rect& dirty) override;
};
