/*
 * Keeps a title and an image per control-state bitmask, draws the current state's image and shows
 * its title in a label that fills the button. A state with no entry falls back to the normal
 * state's, then to an empty title or a null image. The label is attached on the first setTitle or
 * setImage, and each layout refits it and re-reads the current title.
 */
#include "device/ui/Button.h"

#include "device/canvas/Canvas.h"

namespace farview::device {

Button::Button(Rect frame) : Control(frame) {
  m_titleLabel = View::make<Label>(Rect(Point{}, frame.size));
  m_titleLabel->setAlignment(TextAlignment::Center);
  m_titleLabel->setFontSize(15);
  m_titleLabel->setAdjustsFontSizeToFitWidth(true);
  m_titleLabel->setMinimumFontSize(11);
  m_titleLabel->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
}

void Button::setTitle(const std::string& title, unsigned state) {
  m_titles[state] = title;
  refresh();
}

std::string Button::title(unsigned state) const {
  auto it = m_titles.find(state);
  // Only an exact match counts: highlighted plus selected (1|4 = 5) falls back to kNormal (0)
  // unless a title was set for 5 itself.
  if (it == m_titles.end()) it = m_titles.find(control_state::kNormal);
  return it == m_titles.end() ? std::string() : it->second;
}

void Button::setImage(ImageRef image, unsigned state) {
  m_images[state] = std::move(image);
  setNeedsDisplay();
  if (!m_titleLabel->superview()) addSubview(m_titleLabel);
}

ImageRef Button::image(unsigned state) const {
  auto it = m_images.find(state);
  if (it == m_images.end()) it = m_images.find(control_state::kNormal);
  return it == m_images.end() ? nullptr : it->second;
}

void Button::draw(Canvas& canvas, const Rect&) {
  if (ImageRef shown = image(state())) canvas.drawImageUpright(Rect(Point{}, bounds().size), shown);
  if (isHighlighted()) {
    // While highlighted, a quarter-opacity black fill over the whole bounds darkens the button.
    canvas.setFillColor(Color{0, 0, 0, 0.25});
    canvas.fillRect(Rect(Point{}, bounds().size));
  }
}

void Button::refresh() {
  if (!m_titleLabel->superview()) addSubview(m_titleLabel);
  m_titleLabel->setText(currentTitle());
  setNeedsLayout();
}

void Button::layoutSubviews() {
  m_titleLabel->setFrame(Rect(Point{}, bounds().size));
  m_titleLabel->setText(currentTitle());
}

}  // namespace farview::device
