/*
 * Wraps a TextField inset six points inside the view and turns its delegate calls, through an
 * Adapter, into calls on the search field's own weakly held delegate. The adapter is kept alive by
 * m_adapter and handed to the inner field as its delegate; the field's editing-changed action
 * reports the new text as UTF-8.
 */
#include "device/ui/SearchField.h"

#include "device/ui/WeakCall.h"

namespace farview::device {

// Turns the inner field's delegate calls into the search field's.
class SearchField::Adapter : public TextFieldDelegate {
 public:
  explicit Adapter(SearchField& owner) : m_owner(owner) {}
  bool textFieldShouldBeginEditing(TextField&) override {
    return askWeak(m_owner.m_delegate, true, [this](SearchFieldDelegate& d) { return d.searchFieldShouldBeginEditing(m_owner); });
  }
  void textFieldDidBeginEditing(TextField&) override {
    tellWeak(m_owner.m_delegate, [this](SearchFieldDelegate& d) { d.searchFieldDidBeginEditing(m_owner); });
  }
  bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::u16string& replacement) override {
    // Captures by reference because range and replacement are this call's parameters, used only
    // while the delegate is asked.
    return askWeak(m_owner.m_delegate, true, [&](SearchFieldDelegate& d) {
      return d.searchFieldShouldChangeText(m_owner, range, replacement);
    });
  }
  bool textFieldShouldReturn(TextField&) override {
    tellWeak(m_owner.m_delegate, [this](SearchFieldDelegate& d) { d.searchFieldSearchButtonClicked(m_owner); });
    // After reporting the search button, the inner field is always answered no.
    return false;
  }
  void textFieldDidEndEditing(TextField&) override {
    tellWeak(m_owner.m_delegate, [this](SearchFieldDelegate& d) { d.searchFieldDidEndEditing(m_owner); });
  }

 private:
  SearchField& m_owner;  // owns this adapter
};

SearchField::SearchField(Rect frame) : View(frame) {
  m_adapter = std::make_shared<Adapter>(*this);
  m_field = View::make<TextField>(Rect(Point{}, frame.size).insetBy(6, 6));
  m_field->setDelegate(m_adapter);
  m_field->addAction(
      [this](Control&) {
        // The text is read once, before the delegate is told, so it gets the value the change
        // produced.
        const std::string now = text();
        tellWeak(m_delegate, [&](SearchFieldDelegate& d) { d.searchFieldTextDidChange(*this, now); });
      },
      control_events::kEditingChanged);
  addSubview(m_field);
}

// Keeps the constructor's six-point inset: bounds of 200 by 44 give the field (6, 6, 188, 32).
void SearchField::layoutSubviews() { m_field->setFrame(Rect(Point{}, bounds().size).insetBy(6, 6)); }

}  // namespace farview::device
