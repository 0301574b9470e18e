#pragma once
// A one-line text input. Becoming the first responder asks should-begin, then (after the previous one
// resigned) tells did-begin and sends editing-did-begin; a typed edit asks should-change, replaces the
// text (caret after it), then sends editing-changed; return asks should-return and, when allowed and
// there are ended-on-exit actions, runs them while still first responder, then resigns; resigning asks
// should-end (unless forced), tells did-end once, then sends editing-did-end. Text set from code calls
// nothing. Tab asks the window's next text input to begin editing. A hidden field can still be the
// first responder. While it is, the field shows a steady caret where typing goes (a selection as a
// tint), its text moved left when the caret would pass the box's right edge.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/canvas/Color.h"
#include "device/ui/Control.h"
#include "device/ui/TextEditor.h"

namespace farview::device {

class TextField;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  virtual bool textFieldShouldChangeCharacters(TextField& field, TextRange range, const std::u16string& replacement) {
    return true;
  }
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control {
 public:
  static constexpr double kCaretWidth = 2;
  static constexpr Color kCaretColor{0.26, 0.42, 0.95, 1};
  static constexpr Color kSelectionColor{0.73, 0.82, 0.98, 1};

  explicit TextField(Rect frame = {});

  const std::u16string& text() const { return m_editor.text(); }
  std::string textUtf8() const;
  void setText(const std::u16string& text);
  void setText(const std::string& utf8);
  TextRange selectedRange() const { return m_editor.selection(); }
  void setSelectedRange(TextRange range);
  const std::string& placeholder() const { return m_placeholder; }
  void setPlaceholder(const std::string& text) { m_placeholder = text; }
  void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { m_delegate = delegate; }
  bool isSecureTextEntry() const { return m_secure; }
  void setSecureTextEntry(bool on) { m_secure = on; }
  // Stored only: the stand-in keyboard never corrects or capitalises.
  bool autocorrection = true;
  bool autocapitalization = true;
  const void* undoManager() const { return m_editor.undoManager(); }

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool isTextInput() const override { return true; }
  void keyPressed(const KeyPress& key) override;
  void touchesEnded(const TouchSet& touches) override;
  bool drawsContent() const override { return true; }
  void draw(Canvas& canvas, const Rect& dirty) override;

 protected:
  bool shouldBecomeFirstResponder() override;
  void didBecomeFirstResponder() override;
  bool shouldResignFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  void typeText(const std::u16string& replacement, std::optional<TextRange> range);
  void focusNextInput();

  TextEditor m_editor;
  std::weak_ptr<TextFieldDelegate> m_delegate;
  std::string m_placeholder;
  bool m_secure = false;
};

}  // namespace farview::device
