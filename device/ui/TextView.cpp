/*
 * Keeps the text and selection in a TextEditor and wires keys, taps and delegate calls around it.
 * Typed edits go through typeText. It asks the delegate, lets the editor replace the range, and
 * then tellChanged refreshes the scrollable height, asks for a redraw and tells did-change, then
 * did-change-selection. Undo and redo reuse tellChanged but skip the should-change question. The
 * content height is worked out again from the line-feed count and the font size whenever the text,
 * the font or the bounds size change.
 */
#include "device/ui/TextView.h"

#include <algorithm>

#include "device/canvas/Canvas.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/WeakCall.h"

namespace farview::device {

namespace names = notification_names;

TextView::TextView(Rect frame) : ScrollView(frame) { updateContentSize(); }

std::string TextView::textUtf8() const { return utf16ToUtf8(m_editor.text()); }

void TextView::setText(const std::u16string& text) {
  m_editor.setText(text);
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setText(const std::string& utf8) { setText(utf8ToUtf16(utf8)); }

// A size of zero or less is ignored, yet the content size is still worked out again and a redraw
// is asked for.
void TextView::setFontSize(double size) {
  if (size > 0) m_fontSize = size;
  updateContentSize();
  setNeedsDisplay();
}

// One line per line feed plus one, each 1.25 font sizes high, plus 16 points of inset (8 above and
// 8 below, as draw uses). Example: "a\nb" at font 17 gives 2 × 17 × 1.25 + 16 = 58.5. Lines made
// by word wrapping are not counted.
void TextView::updateContentSize() {
  const auto lines = static_cast<double>(std::count(text().begin(), text().end(), u'\n') + 1);
  setContentSize(Size{bounds().width(), lines * m_fontSize * 1.25 + 16});
}

void TextView::setSelectedRange(TextRange range) {
  if (m_editor.setSelection(range)) {
    tellWeak(m_delegate, [this](TextViewDelegate& d) { d.textViewDidChangeSelection(*this); });
  }
}

bool TextView::shouldBecomeFirstResponder() {
  return askWeak(m_delegate, true, [this](TextViewDelegate& d) { return d.textViewShouldBeginEditing(*this); });
}

void TextView::didBecomeFirstResponder() {
  tellWeak(m_delegate, [this](TextViewDelegate& d) { d.textViewDidBeginEditing(*this); });
}

bool TextView::shouldResignFirstResponder() {
  return askWeak(m_delegate, true, [this](TextViewDelegate& d) { return d.textViewShouldEndEditing(*this); });
}

void TextView::didResignFirstResponder() {
  tellWeak(m_delegate, [this](TextViewDelegate& d) { d.textViewDidEndEditing(*this); });
}

void TextView::tellChanged() {
  updateContentSize();
  setNeedsDisplay();
  tellWeak(m_delegate, [this](TextViewDelegate& d) { d.textViewDidChange(*this); });
  tellWeak(m_delegate, [this](TextViewDelegate& d) { d.textViewDidChangeSelection(*this); });
}

void TextView::typeText(const std::u16string& replacement, std::optional<TextRange> range) {
  // Without a range the key is dropped before any delegate is asked.
  if (!range) return;
  const bool allowed = askWeak(m_delegate, true, [&](TextViewDelegate& d) {
    return d.textViewShouldChangeText(*this, *range, replacement);
  });
  if (!allowed) return;
  m_editor.replace(*range, replacement);
  tellChanged();
}

void TextView::undoOrRedo(bool undo) {
  // With nothing to undo or redo, nothing is posted or told. Without an application the edit still
  // happens and only the notifications are skipped.
  if (undo ? !m_editor.canUndo() : !m_editor.canRedo()) return;
  Application* app = application();
  if (app) app->notifications().post(undo ? names::kWillUndoChange : names::kWillRedoChange, undoManager());
  if (undo) {
    m_editor.undo();
  } else {
    m_editor.redo();
  }
  tellChanged();
  if (app) app->notifications().post(undo ? names::kDidUndoChange : names::kDidRedoChange, undoManager());
}

void TextView::keyPressed(const KeyPress& key) {
  if (!isFirstResponder()) return;
  auto keep = self();
  switch (key.kind) {
    case KeyPress::Kind::Text: typeText(key.text, m_editor.selection()); break;
    case KeyPress::Kind::Backspace: typeText(u"", m_editor.backspaceRange()); break;
    case KeyPress::Kind::ForwardDelete: typeText(u"", m_editor.forwardDeleteRange()); break;
    case KeyPress::Kind::Return: typeText(u"\n", m_editor.selection()); break;
    case KeyPress::Kind::Tab: typeText(u"\t", m_editor.selection()); break;
    case KeyPress::Kind::Left:
    case KeyPress::Kind::Right:
    case KeyPress::Kind::Up:
    case KeyPress::Kind::Down:
      // Only a real caret move reaches the delegate, because setSelectedRange tells only when the
      // editor reports that the selection changed.
      if (auto caret = m_editor.caretAfter(key.kind)) setSelectedRange(TextRange{*caret, 0});
      break;
    case KeyPress::Kind::Undo: undoOrRedo(true); break;
    case KeyPress::Kind::Redo: undoOrRedo(false); break;
  }
}

void TextView::touchesEnded(const TouchSet& touches) {
  if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

void TextView::draw(Canvas& canvas, const Rect& dirty) {
  TextStyle style;
  style.fontSize = m_fontSize;
  style.maxLines = 0;
  style.lineBreak = LineBreak::WordWrap;
  // The canvas covers the visible part; the text scrolls with the content offset.
  const Rect b = bounds();
  // The y of the bounds is the scroll offset, so the text box starts that far above the top inset:
  // scrolled by 100, the text begins at y = -92. The box is never shorter than the view or the
  // content height.
  canvas.drawText(textUtf8(), Rect(8, 8 - b.y(), b.width() - 16, std::max(b.height(), contentSize().height)), style);
}

}  // namespace farview::device
