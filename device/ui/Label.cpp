/*
 * Draws a label's text by handing one TextStyle, built by style(), both to measureText and to
 * Canvas::drawText. Each setter stores its value and asks for a redraw. The drawn size comes from
 * fittedFontSize, which is worked out again on every measure and draw rather than stored, so
 * changing the text or the bounds refits it.
 */
#include "device/ui/Label.h"

#include <algorithm>

#include "device/canvas/Canvas.h"
#include "device/canvas/TextLayout.h"

namespace farview::device {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) {
  m_text = text;
  setNeedsDisplay();
}

void Label::setFontSize(double size) {
  // A zero or negative size leaves the font size as it was, but a redraw is still requested.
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

void Label::setBold(bool bold) {
  m_bold = bold;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
  // A negative count is clamped to 0, which means as many lines as the text needs.
  m_numberOfLines = std::max(0, lines);
  setNeedsDisplay();
}

TextStyle Label::style() const {
  TextStyle style;
  style.fontSize = fittedFontSize();
  style.bold = m_bold;
  style.color = m_textColor;
  style.alignment = m_alignment;
  // Only exactly one line truncates in the middle; 0 or two or more lines wrap at words.
  style.lineBreak = m_numberOfLines == 1 ? LineBreak::TruncateMiddle : LineBreak::WordWrap;
  style.maxLines = m_numberOfLines;
  style.centerVertically = true;
  return style;
}

double Label::heightForWidth(double width) const {
  if (m_text.empty()) return 0;
  return measureText(m_text, style(), width).height;
}

double Label::fittedFontSize() const {
  // Fitting applies only with shrink-to-fit on, text present and a single line.
  if (!m_adjusts || m_text.empty() || m_numberOfLines != 1) return m_fontSize;
  TextStyle style;
  style.bold = m_bold;
  // The floor is the minimum when one is set, but never above the font size: font 17 with minimum
  // 12 gives 12, while minimum 0 gives 17, so the loop does not run.
  const double floor = std::min(m_fontSize, m_minimumFontSize > 0 ? m_minimumFontSize : m_fontSize);
  // Steps down by half a point and measures unwrapped against the bounds width; font 17 with
  // minimum 12 tries 17, 16.5 … 12.5, and if none fits it returns 12 and drawing truncates.
  for (double size = m_fontSize; size > floor; size -= 0.5) {
    style.fontSize = size;
    if (measureText(m_text, style).width <= bounds().width()) return size;
  }
  return floor;
}

void Label::draw(Canvas& canvas, const Rect& dirty) {
  canvas.drawText(m_text, Rect(Point{}, bounds().size), style());
}

}  // namespace farview::device
