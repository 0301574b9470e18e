#pragma once
// A view that shows an image upright, filling its frame.
// Threads: main thread only.

#include "device/canvas/Image.h"
#include "device/ui/View.h"

namespace farview::device {

class ImageView : public View {
 public:
  explicit ImageView(Rect frame = {}, ImageRef image = nullptr);
  const ImageRef& image() const { return m_image; }
  void setImage(ImageRef image);
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  ImageRef m_image;
};

}  // namespace farview::device
