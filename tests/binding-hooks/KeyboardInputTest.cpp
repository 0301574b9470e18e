// Typing on either keyboard through the device's window and keyboard into the view controller's
// hidden inputs, with the session peer decoding the keys and characters that arrive.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/ui/Window.h"
#include "tests/binding-hooks/ScreenRig.h"

namespace {

using farview::device::KeyPress;
using farview::test::Strings;
using Kind = KeyPress::Kind;

const std::string MARKER = "Mk7-typed-marker";

KeyPress text(const std::u16string& units) { return KeyPress{Kind::Text, units}; }
KeyPress key(Kind kind) { return KeyPress{kind, {}}; }

struct Case {
  const char* name;
  bool hardware;
  std::vector<KeyPress> keys;
  Strings sent;  // "k" and the scan code, "u" and the character, in hexadecimal
};

class KeyboardInput : public farview::test::ScreenSession {
 protected:
  void SetUp() override {
    ScreenSession::SetUp();
    addSecret(MARKER);
  }
};

TEST_F(KeyboardInput, EditsOfBothHiddenInputsArriveAsKeysAndCharacters) {
  const std::vector<Case> cases = {
      {"a typed", false, {text(u"a")}, {"k1e", "k9e"}},
      {"A typed", false, {text(u"A")}, {"k2a", "k1e", "k9e", "kaa"}},
      {"Backspace on the seed", false, {key(Kind::Backspace)}, {"k0e", "k8e"}},
      {"Backspace after typing", false, {text(u"a"), text(u"b"), key(Kind::Backspace)},
       {"k1e", "k9e", "k30", "kb0", "k0e", "k8e"}},
      {"space and return", false, {text(u" "), key(Kind::Return)}, {"k39", "kb9", "k1c", "k9c"}},
      {"café pasted", false, {text(u"café")}, {"u63", "u61", "u66", "ue9"}},
      {"é typed", false, {text(u"é")}, {"ue9"}},
      {"an emoji typed and deleted", false, {text(u"\U0001F600"), key(Kind::Backspace)}, {"u1f600", "k0e", "k8e"}},
      {"hardware: x typed", true, {text(u"x")}, {"k2d", "kad"}},
      {"hardware: A typed", true, {text(u"A")}, {"k2a", "k1e", "k9e", "kaa"}},
      {"hardware: Backspace after typing", true, {text(u"a"), text(u"b"), key(Kind::Backspace)},
       {"k1e", "k9e", "k30", "kb0", "k0e", "k8e"}},
      {"hardware: café pasted", true, {text(u"café")}, {"u63", "u61", "u66", "ue9"}},
      {"hardware: é typed", true, {text(u"é")}, {"ue9"}},
      {"hardware: left arrow", true, {key(Kind::Left)}, {"ke0", "k4b", "ke0", "kcb"}},
      {"hardware: down arrow", true, {key(Kind::Down)}, {"ke0", "k50", "ke0", "kd0"}},
      {"hardware: right arrow", true, {key(Kind::Right)}, {"ke0", "k4d", "ke0", "kcd"}},
      {"hardware: up arrow", true, {key(Kind::Up)}, {"ke0", "k48", "ke0", "kc8"}},
      {"hardware: Backspace with nothing typed", true, {key(Kind::Backspace)}, {"k0e", "k8e"}},
      {"hardware: space and return", true, {text(u" "), key(Kind::Return)}, {"k39", "kb9", "k1c", "k9c"}},
      {"hardware: an emoji typed and deleted", true, {text(u"\U0001F600"), key(Kind::Backspace)},
       {"u1f600", "k0e", "k8e"}},
      {"hardware: an undo", true, {text(u"x"), key(Kind::Undo)}, {"k2d", "kad", "k0e", "k8e"}},
      // The seed's tail is gone: nothing is sent, and the text view starts from its seed again.
      {"hardware: a forward delete, then x typed", true, {key(Kind::ForwardDelete), text(u"x")}, {"k2d", "kad"}},
  };
  sent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    activate(c.hardware);
    for (const KeyPress& press : c.keys) {
      app->window().deliverKey(press);
      // An arrow's cursor goes back after 0.01 s.
      turnMainLoopAfter(0.03);
    }
    EXPECT_EQ(c.sent, sent());
    if (c.hardware) {
      const PhysicalKb& kb = viewController->d()->physicalKb;
      EXPECT_EQ(kb.location, kb.textView->selectedRange().location);
      EXPECT_EQ(kb.lastText, kb.textView->text());
    } else {
      // A refused edit leaves the field as it was, an allowed one is what the controller keeps.
      const SoftKb& kb = viewController->d()->softKb;
      EXPECT_EQ(kb.lastText, kb.textField->text());
    }
  }
}

TEST_F(KeyboardInput, ABeginEditingTheBindingDidNotAskForSendsTab) {
  sent();
  for (bool field : {true, false}) {
    SCOPED_TRACE(field ? "text field" : "text view");
    viewController->setKeyboardActive(false);
    const bool began = field ? viewController->d()->softKb.textField->becomeFirstResponder()
                             : viewController->d()->physicalKb.textView->becomeFirstResponder();
    EXPECT_FALSE(began);
    EXPECT_EQ((Strings{"k0f", "k8f"}), sent());
  }
}

// The session's log lines, which the view controller's delegate takes.
struct LogLines : TesseraDelegate, TesseraLogDelegate {
  void tesseraDidReceiveServerMessage(TesseraViewController&, const std::vector<uint8_t>&) override {}
  void tesseraDidStop(TesseraViewController&) override {}
  void tesseraTopPageDidChange(TesseraViewController&, int) override {}
  void tesseraMouseClickedAtX(int, int) override {}
  void broker_log(const std::string& line) override { lines.push_back(line); }
  Strings lines;
};

TEST_F(KeyboardInput, TypedTextIsInNoLogLine) {
  const auto log = std::make_shared<LogLines>();
  viewController->setTesseraDelegate(log);
  sent();
  for (bool hardware : {false, true}) {
    activate(hardware);
    app->window().deliverKey(text(u"Mk7-"));
    app->window().deliverKey(text(u"typed-marker"));
    turnMainLoopAfter(0.03);
  }
  viewController->sendCommand("go " + MARKER);
  ++commands;
  // The typed marker arrived, as characters.
  EXPECT_EQ(2 * MARKER.size(), sent().size());
  // The fixture checks every log line and standard error for the secrets, the marker among them; the
  // delegate's log lines are checked here.
  turnMainLoop();
  for (const std::string& line : log->lines) EXPECT_EQ(std::string::npos, line.find(MARKER)) << line;
}

}  // namespace
