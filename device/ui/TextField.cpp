/*
 * Turns key presses and touches into edits of a TextEditor and draws the field. Typing, deleting,
 * undo and redo go through the editor. For a typed change the delegate is asked first, and the
 * editing-changed actions are sent after it. Becoming and resigning first responder ask and tell
 * the delegate and send the begin and end actions. Tab moves to the next text input in the window,
 * Return ends editing when the delegate agrees and an end-on-exit action exists, and while
 * editing, draw slides the text sideways to keep the caret in the box.
 */
#include "device/ui/TextField.h"

#include <algorithm>

#include "device/canvas/Canvas.h"
#include "device/canvas/TextLayout.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/WeakCall.h"
#include "device/ui/Window.h"

namespace farview::device {

TextField::TextField(Rect frame) : Control(frame) {}

std::string TextField::textUtf8() const { return utf16ToUtf8(m_editor.text()); }

// The caret goes to the end and undo is cleared; no editing-changed action is sent.
void TextField::setText(const std::u16string& text) {
  m_editor.setText(text);
  setNeedsDisplay();
}

void TextField::setText(const std::string& utf8) { setText(utf8ToUtf16(utf8)); }

void TextField::setSelectedRange(TextRange range) {
  if (m_editor.setSelection(range)) setNeedsDisplay();
}

bool TextField::shouldBecomeFirstResponder() {
  return askWeak(m_delegate, true, [this](TextFieldDelegate& d) { return d.textFieldShouldBeginEditing(*this); });
}

// The delegate hears of the start before the editing-did-begin targets do, and the redraw shows
// the caret, which is drawn only while the field is first responder.
void TextField::didBecomeFirstResponder() {
  tellWeak(m_delegate, [this](TextFieldDelegate& d) { d.textFieldDidBeginEditing(*this); });
  sendActions(control_events::kEditingDidBegin);
  setNeedsDisplay();
}

bool TextField::shouldResignFirstResponder() {
  return askWeak(m_delegate, true, [this](TextFieldDelegate& d) { return d.textFieldShouldEndEditing(*this); });
}

void TextField::didResignFirstResponder() {
  tellWeak(m_delegate, [this](TextFieldDelegate& d) { d.textFieldDidEndEditing(*this); });
  sendActions(control_events::kEditingDidEnd);
  setNeedsDisplay();
}

// A missing range (a backspace at the start, a forward delete at the end) does nothing and sends
// no action. If the delegate refuses the change, the text, the undo stack and the caret stay as
// they were.
void TextField::typeText(const std::u16string& replacement, std::optional<TextRange> range) {
  if (!range) return;
  const bool allowed = askWeak(m_delegate, true, [&](TextFieldDelegate& d) {
    return d.textFieldShouldChangeCharacters(*this, *range, replacement);
  });
  if (!allowed) return;
  m_editor.replace(*range, replacement);
  setNeedsDisplay();
  sendActions(control_events::kEditingChanged);
}

// Collects the window's text inputs that can take focus, depth first in subview order, and focuses
// the one after this field, wrapping from the last to the first. Nothing happens when this field
// is not among them or is the only one.
void TextField::focusNextInput() {
  Window* w = window();
  if (!w) return;
  std::vector<View*> inputs;
  std::function<void(View&)> collect = [&](View& v) {
    if (v.isTextInput() && v.canBecomeFirstResponder()) inputs.push_back(&v);
    for (auto& sub : v.subviews()) collect(*sub);
  };
  collect(*w);
  auto it = std::find(inputs.begin(), inputs.end(), this);
  if (it == inputs.end() || inputs.size() < 2) return;
  ++it;
  if (it == inputs.end()) it = inputs.begin();
  (*it)->becomeFirstResponder();
}

void TextField::keyPressed(const KeyPress& key) {
  // Keys reach only the field that is first responder.
  if (!isFirstResponder()) return;
  auto keep = self();
  switch (key.kind) {
    case KeyPress::Kind::Text: typeText(key.text, m_editor.selection()); break;
    case KeyPress::Kind::Backspace: typeText(u"", m_editor.backspaceRange()); break;
    case KeyPress::Kind::ForwardDelete: typeText(u"", m_editor.forwardDeleteRange()); break;
    // Return ends editing only when the delegate allows it and some target listens for
    // editing-did-end-on-exit; otherwise the field stays first responder and nothing is typed.
    case KeyPress::Kind::Return: {
      const bool allowed = askWeak(m_delegate, true, [this](TextFieldDelegate& d) { return d.textFieldShouldReturn(*this); });
      if (allowed && hasActions(control_events::kEditingDidEndOnExit)) {
        sendActions(control_events::kEditingDidEndOnExit);
        resignFirstResponder();
      }
      break;
    }
    case KeyPress::Kind::Tab: focusNextInput(); break;
    // Only Left and Right move the caret here; Up and Down fall to the default and do nothing.
    case KeyPress::Kind::Left:
    case KeyPress::Kind::Right:
      if (auto caret = m_editor.caretAfter(key.kind); caret && m_editor.setSelection(TextRange{*caret, 0})) {
        setNeedsDisplay();
      }
      break;
    case KeyPress::Kind::Undo:
    case KeyPress::Kind::Redo:
      // Undo and redo send editing-changed without asking the delegate.
      if (key.kind == KeyPress::Kind::Undo ? m_editor.undo() : m_editor.redo()) {
        setNeedsDisplay();
        sendActions(control_events::kEditingChanged);
      }
      break;
    default: break;
  }
}

// The control handles the touch first; then a touch that ends inside the field starts editing.
void TextField::touchesEnded(const TouchSet& touches) {
  auto keep = self();
  Control::touchesEnded(touches);
  if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

void TextField::draw(Canvas& canvas, const Rect& dirty) {
  const Rect b = bounds();
  TextStyle style;
  style.fontSize = 15;
  style.centerVertically = true;
  if (isEnabled()) {
    canvas.setStrokeColor(Color::grey(0.6));
    canvas.setLineWidth(1);
    canvas.strokeRect(b.insetBy(0.5, 0.5));
  } else {
    // A field that cannot be edited shows its text as a plain value, without the box of an input.
    style.color = Color::grey(0.45);
  }
  // A secure field draws one asterisk for each UTF-16 unit of the text.
  const std::u16string shown = m_secure ? std::u16string(m_editor.text().size(), u'*') : m_editor.text();
  const Rect box = b.insetBy(6, 2);
  // When not editing, the placeholder stands in for empty text in a lighter grey, and no caret or
  // selection is drawn.
  if (!isFirstResponder()) {
    if (shown.empty()) style.color = Color::grey(0.7);
    canvas.drawText(shown.empty() ? m_placeholder : utf16ToUtf8(shown), box, style);
    return;
  }
  // Editing: the text runs on in one line, moved left as far as the caret needs to stay in the box, and
  // the caret stands (steady) where typing goes. A selection shows as a tint behind its text.
  const TextRange selection = m_editor.selection();
  // A position is the width of the shown text up to that unit, measured in the field's style;
  // units past the end count as the whole text.
  auto offsetOf = [&](std::size_t units) {
    return measureText(utf16ToUtf8(shown.substr(0, std::min(units, shown.size()))), style).width;
  };
  // The caret end is the selection's end, so the end of a selection wider than the box stays in
  // view.
  const double caretX = offsetOf(selection.location + selection.length);
  // The shift is how far the caret, with its width, runs past the box. Example: caretX 230 in a
  // 200-point box gives a shift of 30 plus kCaretWidth; a caret inside the box gives 0.
  const double shift = std::max(0.0, caretX + kCaretWidth - box.width());
  const double textHeight = lineHeight(style.fontSize);
  const Rect line(box.x(), box.midY() - textHeight / 2, box.width(), textHeight);
  canvas.saveState();
  // The clip stops the text that slides left from drawing over the border.
  canvas.clipToRect(box);
  if (selection.length > 0) {
    const double from = offsetOf(selection.location);
    canvas.setFillColor(kSelectionColor);
    canvas.fillRect(Rect(box.x() + from - shift, line.y(), caretX - from, line.height()));
  }
  if (shown.empty()) {
    style.color = Color::grey(0.7);
    canvas.drawText(m_placeholder, box, style);
  } else {
    style.lineBreak = LineBreak::Clip;
    // The text rectangle is moved left and widened by the shift, so its right edge stays on the
    // box's right edge and the clip cuts off the start.
    canvas.drawText(utf16ToUtf8(shown), Rect(box.x() - shift, box.y(), box.width() + shift, box.height()), style);
  }
  // The caret is drawn only when the selection is empty; a selection shows only its tint.
  if (selection.length == 0) {
    canvas.setFillColor(kCaretColor);
    canvas.fillRect(Rect(box.x() + caretX - shift, line.y(), kCaretWidth, line.height()));
  }
  canvas.restoreState();
}

}  // namespace farview::device
