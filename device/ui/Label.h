#pragma once
// Text in one line or several: font size, weight, colour, alignment. One line (the default): with
// shrink-to-fit the font shrinks down to the minimum size, then the text is truncated in the middle.
// More lines (numberOfLines 0: as many as the text needs): wrapped at word boundaries within the width.
// Drawn with pango.
// Threads: main thread only.

#include <string>

#include "device/canvas/TextStyle.h"
#include "device/ui/View.h"

namespace farview::device {

class Label : public View {
 public:
  explicit Label(Rect frame = {});

  const std::string& text() const { return m_text; }
  void setText(const std::string& text);
  double fontSize() const { return m_fontSize; }
  void setFontSize(double size);
  bool adjustsFontSizeToFitWidth() const { return m_adjusts; }
  void setAdjustsFontSizeToFitWidth(bool on) { m_adjusts = on; }
  double minimumFontSize() const { return m_minimumFontSize; }
  void setMinimumFontSize(double size) { m_minimumFontSize = size; }
  Color textColor() const { return m_textColor; }
  void setTextColor(Color color);
  TextAlignment alignment() const { return m_alignment; }
  void setAlignment(TextAlignment alignment);
  bool isBold() const { return m_bold; }
  void setBold(bool bold);
  int numberOfLines() const { return m_numberOfLines; }
  void setNumberOfLines(int lines);
  // The height the text needs at `width`, wrapped as this label wraps it.
  double heightForWidth(double width) const;

  // The size the text is drawn at: the font size, or with shrink-to-fit the largest size down to the
  // minimum at which it fits the width.
  double fittedFontSize() const;
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 private:
  std::string m_text;
  double m_fontSize = 17;
  bool m_adjusts = false;
  double m_minimumFontSize = 0;
  Color m_textColor = Color::black();
  TextAlignment m_alignment = TextAlignment::Left;
  bool m_bold = false;
  int m_numberOfLines = 1;

  TextStyle style() const;
};

}  // namespace farview::device
