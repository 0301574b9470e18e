#include "device/ui/Label.h"

namespace farview::device {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) {
  m_text = text;
  setNeedsDisplay();
}

void Label::setFontSize(double size) {
  if (size > 0) m_fontSize = size;
  setNeedsDisplay();
}

void Label::setTextColor(Color color) {
  m_textColor = color;
  setNeedsDisplay();
}

void Label::setAlignment(TextAlignment alignment) {
  m_alignment = alignment;
  setNeedsDisplay();
}

void Label::draw(Canvas& canvas, const Rect& dirty) {}

}  // namespace farview::device
