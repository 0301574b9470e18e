#pragma once
// A search field: a text field inside a view, with its own delegate (should-begin, did-begin, text did
// change, search button = the return key, did-end). It has no background subview. Resigning resigns
// its field; it lays its field out in its bounds.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/ui/TextField.h"

namespace farview::device {

class SearchField;

class SearchFieldDelegate {
 public:
  virtual ~SearchFieldDelegate() = default;
  virtual bool searchFieldShouldBeginEditing(SearchField& field) { return true; }
  virtual void searchFieldDidBeginEditing(SearchField& field) {}
  virtual bool searchFieldShouldChangeText(SearchField& field, TextRange range, const std::u16string& replacement) {
    return true;
  }
  virtual void searchFieldTextDidChange(SearchField& field, const std::string& text) {}
  virtual void searchFieldSearchButtonClicked(SearchField& field) {}
  virtual void searchFieldDidEndEditing(SearchField& field) {}
};

class SearchField : public View {
 public:
  explicit SearchField(Rect frame = {});

  std::string text() const { return m_field->textUtf8(); }
  void setText(const std::string& text) { m_field->setText(text); }
  void setDelegate(const std::shared_ptr<SearchFieldDelegate>& delegate) { m_delegate = delegate; }
  std::shared_ptr<SearchFieldDelegate> delegate() const { return m_delegate.lock(); }
  TextField& field() { return *m_field; }
  bool isEditing() const { return m_field->isFirstResponder(); }

  bool canBecomeFirstResponder() const override { return m_field->canBecomeFirstResponder(); }
  // The field inside takes the first responder for the search field.
  bool focus() { return m_field->becomeFirstResponder(); }
  bool resign() { return m_field->resignFirstResponder(); }
  void layoutSubviews() override;

 private:
  class Adapter;
  std::shared_ptr<TextField> m_field;
  std::shared_ptr<Adapter> m_adapter;
  std::weak_ptr<SearchFieldDelegate> m_delegate;
};

}  // namespace farview::device
