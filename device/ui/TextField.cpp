#include "device/ui/TextField.h"

#include <algorithm>

#include "device/canvas/Canvas.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/WeakCall.h"
#include "device/ui/Window.h"

namespace farview::device {

TextField::TextField(Rect frame) : Control(frame) {}

std::string TextField::textUtf8() const { return utf16ToUtf8(m_editor.text()); }

void TextField::setText(const std::u16string& text) {
  m_editor.setText(text);
  setNeedsDisplay();
}

void TextField::setText(const std::string& utf8) { setText(utf8ToUtf16(utf8)); }

bool TextField::shouldBecomeFirstResponder() {
  return askWeak(m_delegate, true, [this](TextFieldDelegate& d) { return d.textFieldShouldBeginEditing(*this); });
}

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
  if (!isFirstResponder()) return;
  auto keep = self();
  switch (key.kind) {
    case KeyPress::Kind::Text: typeText(key.text, m_editor.selection()); break;
    case KeyPress::Kind::Backspace: typeText(u"", m_editor.backspaceRange()); break;
    case KeyPress::Kind::ForwardDelete: typeText(u"", m_editor.forwardDeleteRange()); break;
    case KeyPress::Kind::Return: {
      const bool allowed = askWeak(m_delegate, true, [this](TextFieldDelegate& d) { return d.textFieldShouldReturn(*this); });
      if (allowed && hasActions(control_events::kEditingDidEndOnExit)) {
        sendActions(control_events::kEditingDidEndOnExit);
        resignFirstResponder();
      }
      break;
    }
    case KeyPress::Kind::Tab: focusNextInput(); break;
    case KeyPress::Kind::Left:
    case KeyPress::Kind::Right:
      if (auto caret = m_editor.caretAfter(key.kind)) m_editor.setSelection(TextRange{*caret, 0});
      break;
    case KeyPress::Kind::Undo:
    case KeyPress::Kind::Redo:
      if (key.kind == KeyPress::Kind::Undo ? m_editor.undo() : m_editor.redo()) {
        setNeedsDisplay();
        sendActions(control_events::kEditingChanged);
      }
      break;
    default: break;
  }
}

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
  std::string shown = textUtf8();
  if (m_secure) shown = std::string(utf8ToUtf16(shown).size(), '*');
  if (shown.empty()) {
    shown = m_placeholder;
    style.color = Color::grey(0.7);
  }
  canvas.drawText(shown, b.insetBy(6, 2), style);
}

}  // namespace farview::device
