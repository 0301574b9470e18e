/*
 * Checks text fields, text views and a search field as the test input driver taps, types and
 * presses keys on them. It logs delegate callbacks, control events and keyboard and undo
 * notifications into one shared list and compares their order. FieldRecorder and ViewRecorder
 * append one entry per callback, and FieldRecorder answers begin, change and return from its
 * flags. FieldSetup wires a field's delegate, actions and notification observer to a single log.
 * Tests clear the log right before the action they check, since setup and focusing add entries of
 * their own, and two tests read rendered pixels to find the caret.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>

#include "device/text/Utf16.h"
#include "device/ui/Keyboard.h"
#include "device/ui/Screen.h"
#include "device/ui/SearchField.h"
#include "device/ui/TextField.h"
#include "device/ui/TextView.h"
#include "tests/device/UiTestSupport.h"

namespace farview::device {
namespace {

using test::UiFixture;
using Log = std::vector<std::string>;
namespace names = notification_names;

// Log entries hold the UTF-8 form of the UTF-16 text a callback receives.
std::string show(const std::u16string& s) { return utf16ToUtf8(s); }

// Records keyboard and undo notifications into a log.
std::shared_ptr<int> observeNotifications(Application& app, Log& log, std::vector<KeyboardNotificationInfo>* infos = nullptr) {
  // The observers are added under this owner, which is returned so that the caller holds it while
  // it watches.
  auto owner = std::make_shared<int>(0);
  const std::pair<const char*, const char*> all[] = {
      {names::kKeyboardWillShow, "kb.willShow"}, {names::kKeyboardDidShow, "kb.didShow"},
      {names::kKeyboardWillHide, "kb.willHide"}, {names::kKeyboardDidHide, "kb.didHide"},
      {names::kWillUndoChange, "willUndo"},      {names::kDidUndoChange, "didUndo"}};
  for (auto [name, label] : all) {
    std::string l = label;
    // The log is captured by reference, so it must outlive any notification posted while the owner
    // is held. The label is copied.
    app.notifications().addObserver(owner, name, [&log, l, infos](const Notification& n) {
      log.push_back(l);
      // An entry goes into infos only when infos was given and the notification carries a
      // KeyboardNotificationInfo. Undo notifications add just their label.
      if (infos && n.userInfo.type() == typeid(KeyboardNotificationInfo)) {
        infos->push_back(std::any_cast<KeyboardNotificationInfo>(n.userInfo));
      }
    });
  }
  return owner;
}

// Logs each field callback. Begin, change and return are answered from the public flags, and
// ending is always allowed.
class FieldRecorder : public TextFieldDelegate {
 public:
  explicit FieldRecorder(Log& log) : m_log(log) {}
  bool textFieldShouldBeginEditing(TextField&) override { return add("shouldBegin", allowBegin); }
  void textFieldDidBeginEditing(TextField&) override { m_log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField& f) override {
    f.resignFirstResponder();  // a resign from inside the resignation does nothing
    return add("shouldEnd", true);
  }
  void textFieldDidEndEditing(TextField& f) override {
    m_log.push_back("didEnd");
    // The log of a whole edit shows one shouldEnd and one didEnd, so this resignation after the
    // end adds no callbacks.
    f.resignFirstResponder();
  }
  bool textFieldShouldChangeCharacters(TextField&, TextRange r, const std::u16string& s) override {
    // For example, typing "b" after "a" logs "shouldChange 1,0 'b'", and a backspace that deletes
    // it logs "shouldChange 1,1 ''".
    return add("shouldChange " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + show(s) + "'",
               allowChange);
  }
  bool textFieldShouldReturn(TextField&) override { return add("shouldReturn", allowReturn); }
  bool allowBegin = true, allowChange = true, allowReturn = true;

 private:
  bool add(const std::string& s, bool answer) {
    m_log.push_back(s);
    return answer;
  }
  Log& m_log;
};

struct FieldSetup {
  // Without endOnExit no action listens for the end-on-exit event, and Return then keeps the field
  // editing.
  explicit FieldSetup(UiFixture& ui, bool endOnExit = true) {
    field = View::make<TextField>(Rect(10, 10, 200, 30));
    ui.rootView().addSubview(field);
    delegate = std::make_shared<FieldRecorder>(log);
    field->setDelegate(delegate);
    field->addAction([this](Control&) { log.push_back("event.begin"); }, control_events::kEditingDidBegin);
    field->addAction([this](Control&) { log.push_back("event.changed"); }, control_events::kEditingChanged);
    field->addAction([this](Control&) { log.push_back("event.end"); }, control_events::kEditingDidEnd);
    if (endOnExit) {
      // Logs whether the field was still first responder when the event fired. A whole edit shows
      // "yes", ahead of shouldEnd.
      field->addAction([this](Control& c) { log.push_back(std::string("event.endOnExit first=") + (c.isFirstResponder() ? "yes" : "no")); },
                       control_events::kEditingDidEndOnExit);
    }
    observer = observeNotifications(ui.app, log);
  }
  Log log;
  std::shared_ptr<TextField> field;
  std::shared_ptr<FieldRecorder> delegate;
  std::shared_ptr<int> observer;
};

TEST(TextField, CallbackOrderThroughAWholeEdit) {
  UiFixture ui;
  FieldSetup s(ui);
  s.field->setText(std::string("code"));  // calls nothing
  // Clears the field so that typing starts at location 0.
  s.field->setText(std::string());
  struct Step {
    const char* name;
    std::function<void()> act;
    Log expected;
  };
  // Each step's act runs on a cleared log and must produce exactly the expected entries, in order.
  const Step steps[] = {
      {"tap to focus", [&] { ui.driver.tap(*s.field); }, {"shouldBegin", "didBegin", "event.begin", "kb.willShow"}},
      {"the keyboard's animation ends", [&] { ui.driver.settle(); }, {"kb.didShow"}},
      {"type", [&] { ui.driver.type("ab"); }, {"shouldChange 0,0 'a'", "event.changed", "shouldChange 1,0 'b'", "event.changed"}},
      {"backspace", [&] { ui.driver.backspace(); }, {"shouldChange 1,1 ''", "event.changed"}},
      {"refused", [&] { s.delegate->allowChange = false; ui.driver.type("z"); s.delegate->allowChange = true; }, {"shouldChange 1,0 'z'"}},
      {"return", [&] { ui.driver.pressReturn(); },
       {"shouldReturn", "event.endOnExit first=yes", "shouldEnd", "didEnd", "event.end", "kb.willHide"}},
      {"hidden", [&] { ui.driver.settle(); }, {"kb.didHide"}},
  };
  for (const Step& step : steps) {
    s.log.clear();
    step.act();
    EXPECT_EQ(step.expected, s.log) << step.name;
  }
  // "ab" was typed, the backspace removed "b", and the refused "z" never went in.
  EXPECT_EQ("a", s.field->textUtf8());
  EXPECT_FALSE(s.field->isFirstResponder());
}

TEST(TextField, AFocusedFieldShowsASteadyCaretWhereTypingGoes) {
  UiFixture ui;
  Screen screen(ui.app);
  ui.driver.attachHardwareKeyboard(true);
  auto field = View::make<TextField>(Rect(10, 10, 200, 30));
  field->setBackgroundColor(Color::white());
  field->setPlaceholder("Address");
  ui.rootView().addSubview(field);
  // The caret's columns in the field's middle row, in points from the field's left edge.
  auto caretColumns = [&] {
    const RgbaImage shot = screen.render();
    std::vector<double> columns;
    const Point left = field->convertPointTo(Point{0, 15}, nullptr);
    // Scans 400 pixel columns, the field's 200 points at scale 2, along y 15, the middle of the
    // 30-point-high field.
    for (int x = 0; x < 200 * 2; ++x) {
      const uint8_t* p = shot.at(static_cast<int>(left.x * 2) + x, static_cast<int>(left.y * 2));
      if (std::abs(p[0] - 66) <= 12 && std::abs(p[1] - 107) <= 12 && std::abs(p[2] - 242) <= 12) {
        // Pixel column x lies x / 2.0 points from the field's left edge.
        columns.push_back(x / 2.0);
      }
    }
    return columns;
  };
  EXPECT_TRUE(caretColumns().empty()) << "not focused";
  ui.driver.tap(*field);
  std::vector<double> empty = caretColumns();
  ASSERT_FALSE(empty.empty()) << "focused, empty";
  EXPECT_NEAR(empty.front(), 6, 1) << "at the text's start, before the placeholder";
  ui.driver.hardwareType("www");
  const std::vector<double> typed = caretColumns();
  ASSERT_FALSE(typed.empty());
  EXPECT_GT(typed.front(), empty.front() + 20) << "after the typed text";
  // Steady: the same at any moment.
  ui.driver.wait(0.37);
  EXPECT_EQ(caretColumns(), typed);
  // A second sample, 0.87 seconds after typing, must match the first.
  ui.driver.wait(0.5);
  EXPECT_EQ(caretColumns(), typed);
  ui.driver.hardwareKey(KeyPress::Kind::Left);
  const std::vector<double> back = caretColumns();
  ASSERT_FALSE(back.empty());
  EXPECT_LT(back.front(), typed.front()) << "one character back";
  // Text longer than the field: the caret stays inside it, at its right end.
  ui.driver.hardwareKey(KeyPress::Kind::Right);
  // The Right key above put the caret back at the end, so this text is appended after "www".
  ui.driver.hardwareType(".a-rather-long-address-that-runs-past-the-field.example");
  const std::vector<double> far = caretColumns();
  ASSERT_FALSE(far.empty());
  // With its first and last columns between 150 and 200 points, the caret lies inside the field
  // near its right end.
  EXPECT_GT(far.front(), 150);
  EXPECT_LT(far.back(), 200);
  field->resignFirstResponder();
  EXPECT_TRUE(caretColumns().empty()) << "no caret once editing ended";
}

TEST(TextField, ReturnRefusedOrWithoutEndOnExitKeepsEditingAndEmptyBackspaceAsksNothing) {
  for (bool endOnExit : {false, true}) {
    UiFixture ui;
    FieldSetup s(ui, endOnExit);
    // Without the end-on-exit action Return is allowed, and with it Return is refused. In both
    // cases editing goes on.
    s.delegate->allowReturn = endOnExit ? false : true;
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.log.clear();
    // The field is empty, so the backspace asks nothing and adds no entry.
    ui.driver.backspace();
    ui.driver.pressReturn();
    // Only shouldReturn is logged: no end callbacks, events or keyboard notifications.
    EXPECT_EQ((Log{"shouldReturn"}), s.log) << endOnExit;
    EXPECT_TRUE(s.field->isFirstResponder());
  }
}

TEST(TextField, RefusedBeginChangesNothingAndAHiddenFieldMayEdit) {
  UiFixture ui;
  FieldSetup s(ui);
  s.delegate->allowBegin = false;
  // A refused begin logs only shouldBegin, with no didBegin, event or keyboard notification.
  EXPECT_FALSE(s.field->becomeFirstResponder());
  EXPECT_EQ((Log{"shouldBegin"}), s.log);
  s.delegate->allowBegin = true;
  s.field->setHidden(true);
  // Being hidden does not stop the field from becoming first responder.
  EXPECT_TRUE(s.field->becomeFirstResponder());
  EXPECT_TRUE(s.field->isFirstResponder());
  // The point lies below the field's frame, which spans y 10 to 40, and the field stays first
  // responder.
  ui.driver.tap(Point{100, 45});  // hidden: not hit, nothing changes
  EXPECT_TRUE(s.field->isFirstResponder());
}

TEST(TextField, SwitchingBetweenInputsPostsNoKeyboardNotificationAndTabMovesOn) {
  UiFixture ui;
  FieldSetup s(ui);
  auto second = View::make<TextField>(Rect(10, 60, 200, 30));
  ui.rootView().addSubview(second);
  ASSERT_TRUE(s.field->becomeFirstResponder());
  ui.driver.settle();
  // Clears the entries of focusing, including the keyboard's show notifications.
  s.log.clear();
  ui.driver.hardwareKey(KeyPress::Kind::Tab);
  EXPECT_TRUE(second->isFirstResponder());
  ui.driver.settle();
  // Only the first field's end callbacks appear, since the second field has no delegate or
  // actions. No keyboard hide or show is posted while focus moves between inputs.
  EXPECT_EQ((Log{"shouldEnd", "didEnd", "event.end"}), s.log);
  s.log.clear();
  ui.driver.hardwareKey(KeyPress::Kind::Tab);  // wraps to the first
  // kb.willShow is absent: focus came back while the keyboard stayed up.
  EXPECT_EQ((Log{"shouldBegin", "didBegin", "event.begin"}), s.log);
}

// Logs every text view callback and allows each one. A selection entry carries the caret's
// location.
class ViewRecorder : public TextViewDelegate {
 public:
  explicit ViewRecorder(Log& log) : m_log(log) {}
  bool textViewShouldBeginEditing(TextView&) override { return add("shouldBegin"); }
  void textViewDidBeginEditing(TextView&) override { add("didBegin"); }
  bool textViewShouldEndEditing(TextView&) override { return add("shouldEnd"); }
  void textViewDidEndEditing(TextView&) override { add("didEnd"); }
  bool textViewShouldChangeText(TextView&, TextRange r, const std::u16string& s) override {
    return add("shouldChange " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + show(s) + "'");
  }
  void textViewDidChange(TextView&) override { add("didChange"); }
  void textViewDidChangeSelection(TextView& v) override { add("selection " + std::to_string(v.selectedRange().location)); }

 private:
  bool add(const std::string& s) {
    m_log.push_back(s);
    return true;
  }
  Log& m_log;
};

TEST(TextView, CallbackOrderForTypingBackspaceForwardDeleteArrowsAndUndo) {
  // text and caret are set from code before focusing. after and caretAfter are the text and the
  // caret once act has run.
  struct Step {
    const char* name;
    std::string text;  // set from code first
    std::size_t caret;
    std::function<void(InputDriver&)> act;
    Log expected;
    std::string after;
    std::size_t caretAfter;
  };
  using K = KeyPress::Kind;
  // In "1\n1\n1", offsets 0 to 4 hold 1, newline, 1, newline, 1, so caret 3 sits at column 1 of
  // the second line. Up therefore goes to 1 and down to 5. The four UTF-8 bytes are one character
  // beyond the basic plane, two UTF-16 units. It is inserted at 1,0, which leaves the caret at 3,
  // and deleted as the range 1,2.
  const Step steps[] = {
      {"typing", "ab", 2, [](InputDriver& d) { d.type("c"); }, {"shouldChange 2,0 'c'", "didChange", "selection 3"}, "abc", 3},
      {"backspace at 2", "abc", 2, [](InputDriver& d) { d.backspace(); }, {"shouldChange 1,1 ''", "didChange", "selection 1"}, "ac", 1},
      {"right from 3", "1\n1\n1", 3, [](InputDriver& d) { d.hardwareKey(K::Right); }, {"selection 4"}, "1\n1\n1", 4},
      {"left from 3", "1\n1\n1", 3, [](InputDriver& d) { d.hardwareKey(K::Left); }, {"selection 2"}, "1\n1\n1", 2},
      {"up from 3", "1\n1\n1", 3, [](InputDriver& d) { d.hardwareKey(K::Up); }, {"selection 1"}, "1\n1\n1", 1},
      {"down from 3", "1\n1\n1", 3, [](InputDriver& d) { d.hardwareKey(K::Down); }, {"selection 5"}, "1\n1\n1", 5},
      {"left at 0 changes nothing", "1", 0, [](InputDriver& d) { d.hardwareKey(K::Left); }, {}, "1", 0},
      {"forward delete at 1", "abc", 1, [](InputDriver& d) { d.hardwareKey(K::ForwardDelete); },
       {"shouldChange 1,1 ''", "didChange", "selection 1"}, "ac", 1},
      {"forward delete before a character beyond the basic plane", "a\xF0\x9F\x98\x80", 1,
       [](InputDriver& d) { d.hardwareKey(K::ForwardDelete); }, {"shouldChange 1,2 ''", "didChange", "selection 1"}, "a", 1},
      {"forward delete at the end changes nothing", "ab", 2, [](InputDriver& d) { d.hardwareKey(K::ForwardDelete); }, {},
       "ab", 2},
      {"return", "a", 1, [](InputDriver& d) { d.pressReturn(); }, {"shouldChange 1,0 '\n'", "didChange", "selection 2"}, "a\n", 2},
      {"a character beyond the basic plane", "a", 1, [](InputDriver& d) { d.type("\xF0\x9F\x98\x80"); d.backspace(); },
       {"shouldChange 1,0 '\xF0\x9F\x98\x80'", "didChange", "selection 3", "shouldChange 1,2 ''", "didChange", "selection 1"}, "a", 1},
      {"undo", "ab", 2, [](InputDriver& d) { d.type("c"); d.hardwareKey(K::Undo); },
       {"shouldChange 2,0 'c'", "didChange", "selection 3", "willUndo", "didChange", "selection 2", "didUndo"}, "ab", 2},
  };
  for (const Step& step : steps) {
    // A fresh fixture, log and view for each step keep state from carrying over.
    UiFixture ui;
    Log log;
    auto owner = observeNotifications(ui.app, log);
    auto view = View::make<TextView>(Rect(10, 10, 300, 200));
    ui.rootView().addSubview(view);
    auto delegate = std::make_shared<ViewRecorder>(log);
    view->setDelegate(delegate);
    view->setText(step.text);  // calls nothing
    EXPECT_TRUE(log.empty()) << step.name;
    view->setSelectedRange(TextRange{step.caret, 0});
    Log expectedFocus{"shouldBegin", "didBegin", "kb.willShow"};
    // setText leaves the caret at the text's end, so only a caret set elsewhere logs a selection
    // entry, and it comes first. For example, "abc" with caret 2 begins with "selection 2".
    if (step.caret != step.text.size()) expectedFocus.insert(expectedFocus.begin(), "selection " + std::to_string(step.caret));
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_EQ(expectedFocus, log) << step.name;
    EXPECT_EQ(step.caret, view->selectedRange().location) << step.name << ": focusing keeps the selection";
    // Settling lets kb.didShow arrive before the log is cleared, so it stays out of the step's
    // entries.
    ui.driver.settle();
    log.clear();
    step.act(ui.driver);
    EXPECT_EQ(step.expected, log) << step.name;
    EXPECT_EQ(step.after, view->textUtf8()) << step.name;
    EXPECT_EQ(step.caretAfter, view->selectedRange().location) << step.name;
  }
}

TEST(TextView, UndoNotificationsComeFromItsUndoManager) {
  UiFixture ui;
  auto view = View::make<TextView>(Rect(10, 10, 300, 200));
  ui.rootView().addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  std::vector<const void*> senders;
  auto owner = std::make_shared<int>(0);
  ui.app.notifications().addObserver(owner, names::kWillUndoChange, [&](const Notification& n) { senders.push_back(n.sender); });
  ui.driver.type("x");
  ui.driver.hardwareKey(KeyPress::Kind::Undo);
  ui.driver.hardwareKey(KeyPress::Kind::Undo);  // nothing left: nothing posted
  // Exactly one willUndo was posted, with the view's undo manager as its sender.
  EXPECT_EQ((std::vector<const void*>{view->undoManager()}), senders);
}

class SearchRecorder : public SearchFieldDelegate {
 public:
  explicit SearchRecorder(Log& log) : m_log(log) {}
  bool searchFieldShouldBeginEditing(SearchField&) override {
    m_log.push_back("shouldBegin");
    return true;
  }
  void searchFieldDidBeginEditing(SearchField&) override { m_log.push_back("didBegin"); }
  void searchFieldTextDidChange(SearchField&, const std::string& text) override { m_log.push_back("changed " + text); }
  void searchFieldSearchButtonClicked(SearchField&) override { m_log.push_back("search"); }
  void searchFieldDidEndEditing(SearchField&) override { m_log.push_back("didEnd"); }

 private:
  Log& m_log;
};

TEST(SearchField, CallbackOrder) {
  UiFixture ui;
  Log log;
  auto owner = observeNotifications(ui.app, log);
  auto search = View::make<SearchField>(Rect(0, 0, 320, 44));
  ui.rootView().addSubview(search);
  auto delegate = std::make_shared<SearchRecorder>(log);
  search->setDelegate(delegate);
  EXPECT_EQ(1u, search->subviews().size());  // its field only, no background
  ui.driver.tap(*search);
  ui.driver.type("go");
  ui.driver.pressReturn();
  // Return reports "search" but leaves the field editing.
  EXPECT_TRUE(search->isEditing());
  search->resign();
  ui.driver.settle();
  // Each typed character logs the whole text so far. No settle ran before the resignation, so
  // kb.didShow comes only at the settle, after didEnd, followed by the hide notifications.
  EXPECT_EQ((Log{"shouldBegin", "didBegin", "kb.willShow", "changed g", "changed go", "search", "didEnd", "kb.didShow",
                 "kb.willHide", "kb.didHide"}),
            log);
}

}  // namespace
}  // namespace farview::device
