#pragma once
// A spinning activity indicator: start and stop; with hides-when-stopped (the default) it is shown only
// while running.
// Threads: main thread only.

#include "device/ui/View.h"

namespace farview::device {

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(Rect frame = {});
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return m_animating; }
  bool hidesWhenStopped() const { return m_hidesWhenStopped; }
  void setHidesWhenStopped(bool hides);
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  bool m_animating = false;
  bool m_hidesWhenStopped = true;
};

}  // namespace farview::device
