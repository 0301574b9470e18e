#pragma once
// A scrolling text input of several lines. A typed edit asks should-change, replaces (caret after it),
// then tells did-change, then did-change-selection. The selection set from code tells
// did-change-selection when it changed; text set from code calls nothing. Arrow keys move the caret
// and tell only did-change-selection (a move that changes nothing tells nothing). Undo (command-Z)
// posts will-undo, reverts the last edit without asking, tells did-change and did-change-selection, then
// posts did-undo; redo likewise. Return types a line feed, Tab a tab.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/ui/ScrollView.h"
#include "device/ui/TextEditor.h"

namespace farview::device {

class TextView;

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView& view) { return true; }
  virtual void textViewDidBeginEditing(TextView& view) {}
  virtual bool textViewShouldEndEditing(TextView& view) { return true; }
  virtual void textViewDidEndEditing(TextView& view) {}
  virtual bool textViewShouldChangeText(TextView& view, TextRange range, const std::u16string& replacement) {
    return true;
  }
  virtual void textViewDidChange(TextView& view) {}
  virtual void textViewDidChangeSelection(TextView& view) {}
};

class TextView : public ScrollView {
 public:
  explicit TextView(Rect frame = {});

  const std::u16string& text() const { return m_editor.text(); }
  std::string textUtf8() const;
  void setText(const std::u16string& text);
  void setText(const std::string& utf8);
  TextRange selectedRange() const { return m_editor.selection(); }
  void setSelectedRange(TextRange range);
  void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { m_delegate = delegate; }
  bool isEditable() const { return m_editable; }
  void setEditable(bool editable) { m_editable = editable; }
  double fontSize() const { return m_fontSize; }
  void setFontSize(double size);
  const void* undoManager() const { return m_editor.undoManager(); }

  bool canBecomeFirstResponder() const override { return m_editable; }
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
  void boundsSizeChanged(Size old) override { updateContentSize(); }

 private:
  void typeText(const std::u16string& replacement, std::optional<TextRange> range);
  void undoOrRedo(bool undo);
  void tellChanged();
  void updateContentSize();

  TextEditor m_editor;
  std::weak_ptr<TextViewDelegate> m_delegate;
  bool m_editable = true;
  double m_fontSize = 17;
};

}  // namespace farview::device
