/*
 * Holds one image and draws it upright over its whole bounds; a new image asks for a redraw, and
 * the view takes no touches.
 */
#include "device/ui/ImageView.h"

#include "device/canvas/Canvas.h"

namespace farview::device {

ImageView::ImageView(Rect frame, ImageRef image) : View(frame), m_image(std::move(image)) { setUserInteractionEnabled(false); }

void ImageView::setImage(ImageRef image) {
  m_image = std::move(image);
  setNeedsDisplay();
}

void ImageView::draw(Canvas& canvas, const Rect&) {
  if (m_image) canvas.drawImageUpright(Rect(Point{}, bounds().size), m_image);
}

}  // namespace farview::device
