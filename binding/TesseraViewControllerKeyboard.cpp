// Keyboard input of TesseraViewController: the two hidden, seeded text inputs and the diff that turns
// their edits into scan codes and Unicode characters. Main thread only.

#include <sstream>

#include "binding/PlatformiOS.h"
#include "binding/TesseraViewController.h"
#include "device/text/Utf16.h"
#include "device/ui/Application.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/WeakCall.h"

using farview::device::TextField;
using farview::device::TextRange;
using farview::device::TextView;

// Read only through the scancode accessors in the header, each of which picks a fixed index; that
// order must match this table.
const uint8_t TesseraViewController::SCANCODES[11] = {0x2A, 0xE0, 0x80, 0x39, 0x0E, 0x1C,
                                                      0x0F, 0x48, 0x50, 0x4B, 0x4D};
// textViewDidChangeSelection sends one of these after scancodeExtended, once for the press and
// once with the release mask.
const uint32_t TesseraViewController::ARROWS[4] = {0x4B, 0x48, 0x50, 0x4D};

namespace {

// A single character, so a Backspace on the seeded field is a deletion that
// textFieldShouldChangeCharacters sends as a key and refuses, keeping the seed.
const std::u16string FIELD_SEED = u"1";
const std::u16string VIEW_SEED = u"1\n1\n1";
// Just before the seed's second newline; a Backspace here deletes index 2, the case
// textViewShouldChangeText catches.
const std::size_t VIEW_SEED_CURSOR = 3;
// What follows the text view's cursor in its seed; the diff leaves it out.
const std::u16string VIEW_SEED_TAIL = u"\n1";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The code points of `text`; a lone surrogate is no character and is left out.
std::vector<uint32_t> codePoints(const std::u16string& text) {
  std::vector<uint32_t> out;
  for (std::size_t i = 0; i < text.size(); i += farview::device::utf16LengthAfter(text, i)) {
    if (const std::optional<char32_t> character = farview::device::utf16CharacterAt(text, i)) out.push_back(*character);
  }
  return out;
}

// Characters of `text`, a surrogate pair counting once.
std::size_t characterCount(const std::u16string& text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += farview::device::utf16LengthAfter(text, i)) ++count;
  return count;
}

// A system version not above "3.2", compared numerically part by part.
bool versionAtMost32(const std::string& version) {
  std::istringstream in(version);
  int parts[2] = {0, 0};
  std::string part;
  // Only the first two parts are read here; a missing or non-numeric part reads as 0, so "3"
  // counts as 3.0.
  for (int i = 0; i < 2 && std::getline(in, part, '.'); ++i) parts[i] = std::atoi(part.c_str());
  // Examples: "2.9" and "3.1.5" give true, "3.2" and "3.2.0" true, "3.2.1" and "4.0" false.
  if (parts[0] != 3) return parts[0] < 3;
  if (parts[1] != 2) return parts[1] < 2;
  // 3.2.x with a further non-zero part is greater.
  while (std::getline(in, part, '.')) {
    if (std::atoi(part.c_str()) > 0) return false;
  }
  return true;
}

Tessera::PlatformiOS& platform() { return Tessera::PlatformiOS::instance(); }

}  // namespace

// The timer's closure keeps only the weak reference, so a controller destroyed before the delay
// ends makes the call do nothing.
void TesseraViewController::afterDelay(double seconds, std::function<void(TesseraViewController&)> call) {
  platform().mainLoop().addTimer(seconds, false, [weak = weakSelf(), call = std::move(call)] {
    if (const std::shared_ptr<TesseraViewController> self = weak.lock()) call(*self);
  });
}

// Must run before any keyboard method: the setup methods, resetCursor and
// setSoftKeyboardAutoCorrectPopupOrigin use the two hidden inputs created here.
void TesseraViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  namespace names = farview::device::notification_names;
  const std::shared_ptr<TesseraViewController> self = strongSelf();
  if (farview::device::Application* app = application()) {
    farview::device::NotificationCenter& center = app->notifications();
    const std::weak_ptr<TesseraViewController> weak = self;
    // Each handler captures only the weak reference and calls the member function on the locked
    // controller, so a notification arriving after destruction is dropped.
    auto on = [&center, weak](const char* name, void (TesseraViewController::*handler)()) {
      center.addObserver(weak.lock(), name, [weak, handler](const farview::device::Notification&) {
        if (const std::shared_ptr<TesseraViewController> c = weak.lock()) ((*c).*handler)();
      });
    };
    on(names::kDidRedoChange, &TesseraViewController::didRedo);
    on(names::kWillRedoChange, &TesseraViewController::willRedo);
    on(names::kDidUndoChange, &TesseraViewController::didUndo);
    on(names::kWillUndoChange, &TesseraViewController::willUndo);
    on(names::kKeyboardWillShow, &TesseraViewController::keyboardWillShow);
    on(names::kKeyboardWillHide, &TesseraViewController::keyboardWillHide);
  }

  // Hidden; it exists to take focus and text, and its edits arrive in textViewShouldChangeText,
  // textViewDidChange and textViewDidChangeSelection.
  auto textView = std::make_shared<TextView>(farview::device::Rect(0, 0, 100, 1));
  textView->setDelegate(std::shared_ptr<farview::device::TextViewDelegate>(self));
  textView->setHidden(true);
  textView->setEditable(true);
  textView->setUserInteractionEnabled(true);
  view()->addSubview(textView);
  d()->physicalKb.textView = textView;

  auto textField = std::make_shared<TextField>(farview::device::Rect(0, 0, 100, 31));
  textField->setDelegate(std::shared_ptr<farview::device::TextFieldDelegate>(self));
  // The target is held weakly: the action runs only while this view controller lives.
  textField->addTarget(
      self, [this](farview::device::Control& sender) { textChanged(static_cast<TextField&>(sender)); },
      farview::device::control_events::kEditingChanged);
  textField->setHidden(true);
  textField->setUserInteractionEnabled(true);
  // With these on, the system's rewrites of the field's text would reach the diff in textChanged
  // and go out as Backspaces and retyped characters.
  textField->autocorrection = false;
  textField->autocapitalization = false;
  view()->addSubview(textField);
  d()->softKb.textField = textField;
}

bool TesseraViewController::keyboardActive() {
  // True when either hidden input is the first responder; before the view is loaded it is false
  // without loading it.
  farview::device::Responder* first = isViewLoaded() ? farview::device::findFirstResponder(*view()) : nullptr;
  return first != nullptr &&
         (first == d()->physicalKb.textView.get() || first == d()->softKb.textField.get());
}

bool TesseraViewController::physicalKeyboardActive() {
  return isViewLoaded() && d()->physicalKb.textView != nullptr &&
         farview::device::findFirstResponder(*view()) == d()->physicalKb.textView.get();
}

bool TesseraViewController::softKeyboardActive() {
  return isViewLoaded() && d()->softKb.textField != nullptr &&
         farview::device::findFirstResponder(*view()) == d()->softKb.textField.get();
}

void TesseraViewController::setKeyboardActive(bool active) {
  // Nothing happens when the state already matches, so repeated calls don't reseed the inputs.
  if (active == keyboardActive()) return;
  if (active) {
    if (farview::device::Responder* first = farview::device::findFirstResponder(*view())) first->resignFirstResponder();
    // With the field present, the soft keyboard is tried first; 0.01 s later the text view takes
    // over unless the will-show notification arrived or the field lost focus meanwhile.
    if (d()->softKb.textField) {
      setupSoftKbEntryTextfield();
      afterDelay(0.01, [](TesseraViewController& c) { c.setupPhysicalKbEntryTextViewIfSoftKbWasntShown(); });
    } else {
      setupPhysicalKbEntryTextView();
    }
    return;
  }
  // Deactivating resigns whichever hidden input holds focus; both are checked because either may.
  if (d()->physicalKb.textView && d()->physicalKb.textView->isFirstResponder()) {
    d()->physicalKb.textView->resignFirstResponder();
  }
  if (d()->softKb.textField && d()->softKb.textField->isFirstResponder()) {
    d()->softKb.textField->resignFirstResponder();
  }
}

void TesseraViewController::setSoftKeyboardAutoCorrectPopupOrigin(farview::device::Point point) {
  // Example: point (50, 200) and a field 31 high give the origin (50, 169).
  TextField& field = *d()->softKb.textField;
  farview::device::Rect frame = field.frame();
  frame.origin.x = point.x;
  frame.origin.y = point.y - frame.size.height;
  field.setFrame(frame);
}

void TesseraViewController::setupSoftKbEntryTextfield() {
  // lastText must equal the field's text so the first edit diffs against the seed; the flag goes
  // up before becomeFirstResponder so this begin is let through instead of sending Tab.
  d()->softKb.textField->setText(FIELD_SEED);
  d()->softKb.lastText = FIELD_SEED;
  d()->textFieldMayBeginEditing = true;
  d()->softKb.textField->becomeFirstResponder();
}

void TesseraViewController::setupPhysicalKbEntryTextViewIfSoftKbWasntShown() {
  // Only while the keyboard asked for still stands: closed meanwhile, it stays closed.
  if (!d()->softKb.keyboardShown && softKeyboardActive()) setupPhysicalKbEntryTextView();
}

void TesseraViewController::setupPhysicalKbEntryTextView() {
  PhysicalKb& kb = d()->physicalKb;
  // Text, lastText and location are set together: textViewDidChange diffs against lastText, and
  // textViewDidChangeSelection measures arrows from location.
  kb.textView->setText(VIEW_SEED);
  kb.lastText = VIEW_SEED;
  kb.location = VIEW_SEED_CURSOR;
  // Marks the selection change below as the binding's own, not an arrow key.
  kb.resetEntryTextViewLocation = true;
  kb.textView->setSelectedRange(TextRange{VIEW_SEED_CURSOR, 0});
  // The selection callback may have cleared it.
  kb.resetEntryTextViewLocation = true;
  d()->textViewMayBeginEditing = true;
  // The flag stays set while focus is taken, so a cursor move caused by it is absorbed as well.
  kb.textView->becomeFirstResponder();
  // On a system version at most 3.2 the cursor is placed once more after focus is taken, again
  // under the flag.
  if (versionAtMost32(platform().settings().profile.systemVersion)) {
    kb.resetEntryTextViewLocation = true;
    kb.textView->setSelectedRange(TextRange{VIEW_SEED_CURSOR, 0});
  }
  // Cleared at the end so later cursor moves count as arrow keys.
  kb.resetEntryTextViewLocation = false;
}

// Read by setupPhysicalKbEntryTextViewIfSoftKbWasntShown to tell whether the soft keyboard
// appeared.
void TesseraViewController::keyboardWillShow() { d()->softKb.keyboardShown = true; }
void TesseraViewController::keyboardWillHide() { d()->softKb.keyboardShown = false; }

void TesseraViewController::willUndo() {
  // An undo or redo moves the cursor; with the flag set, textViewDidChangeSelection takes that
  // move as the new location instead of sending an arrow key.
  if (physicalKeyboardActive()) d()->physicalKb.resetEntryTextViewLocation = true;
}
void TesseraViewController::didUndo() {
  if (physicalKeyboardActive()) d()->physicalKb.resetEntryTextViewLocation = false;
}
void TesseraViewController::willRedo() { willUndo(); }
void TesseraViewController::didRedo() { didUndo(); }

void TesseraViewController::sendKey(uint8_t code) {
  sendScancodeEvent(code);
  // The release is the same code with the release mask set.
  sendScancodeEvent(code | scancodeReleaseMask());
}

bool TesseraViewController::textFieldShouldBeginEditing(TextField&) {
  if (d()->textFieldMayBeginEditing) {
    d()->textFieldMayBeginEditing = false;
    return true;
  }
  // Not asked by the binding (the focus moved by Tab, or a touch): the remote page gets the Tab.
  sendKey(scancodeTab());
  return false;
}

bool TesseraViewController::textViewShouldBeginEditing(TextView&) {
  if (d()->textViewMayBeginEditing) {
    d()->textViewMayBeginEditing = false;
    return true;
  }
  sendKey(scancodeTab());
  return false;
}

bool TesseraViewController::textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                            const std::u16string& replacement) {
  if (&field == d()->softKb.textField.get()) {
    // A deletion while the field holds one unit goes out as Backspace and is refused, so the field
    // never empties and keeps a character for the next Backspace.
    if (field.text().size() == 1 && replacement.empty()) {
      sendKey(scancodeBackspace());
      return false;
    }
    // A space goes out as the Space key; refusing the edit keeps the field's text and lastText
    // unchanged.
    if (replacement == u" ") {
      sendKey(scancodeSpace());
      return false;
    }
  }
  platform().log("should change: replacement of length %zu at location %zu", replacement.size(), range.location);
  return true;
}

bool TesseraViewController::textFieldShouldReturn(TextField& field) {
  // The Enter key is sent only for the hidden field; returning true leaves the field's own
  // handling of return as it is.
  if (&field == d()->softKb.textField.get()) sendKey(scancodeEnter());
  return true;
}

bool TesseraViewController::textViewShouldChangeText(TextView& view, TextRange range,
                                                     const std::u16string& replacement) {
  // Refused edits leave the seed and lastText alone, so nothing reaches textViewDidChange for
  // them.
  if (replacement == u" ") {
    sendKey(scancodeSpace());
    return false;
  }
  // The Backspace at the seed cursor 3 deletes index 2; it is sent as a key and refused. With
  // typed text before the cursor the deletion is let through and sendDifference sends the
  // Backspace.
  if (range.location == 2 && replacement.empty()) {
    sendKey(scancodeBackspace());
    return false;
  }
  if (replacement == u"\n") {
    sendKey(scancodeEnter());
    return false;
  }
  platform().log("should change: replacement of length %zu at location %zu", replacement.size(), range.location);
  return true;
}

// Example: old "1ab", next "1ac" share a prefix of 2, so one Backspace goes for "b" and then "c"
// as its scan code or as a Unicode character.
void TesseraViewController::sendDifference(const std::u16string& old, const std::u16string& next, bool log) {
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < next.size() && old[prefix] == next[prefix]) ++prefix;
  // Never half a surrogate pair: the whole character counts as changed.
  if (prefix > 0 && isHighSurrogate(old[prefix - 1])) --prefix;
  const std::size_t lost = characterCount(old.substr(prefix));
  const std::u16string added = next.substr(prefix);
  if (log) platform().log("deleting %zu characters", lost);
  for (std::size_t i = 0; i < lost; ++i) sendKey(scancodeBackspace());
  // Only a single added unit is tried as a scan code; anything longer, or a unit without one, goes
  // as Unicode characters.
  const unsigned char* codes = added.size() == 1 ? convertUnicodeToScancode(added[0]) : nullptr;
  if (codes != nullptr) {
    // A scan-code string starting with Shift is a shifted key: Shift is held around the stroke of
    // the second code.
    if (codes[0] == scancodeShift()) {
      sendScancodeEvent(scancodeShift());
      sendKey(codes[1]);
      sendScancodeEvent(scancodeShift() | scancodeReleaseMask());
    } else {
      sendKey(codes[0]);
    }
  } else if (!added.empty()) {
    platform().log("Replacing unicode string with length %zu", added.size());
    for (uint32_t character : codePoints(added)) sendUnicodeEvent(character);
  }
}

// The editing-changed action, run after the field took the edit: diffs against the text before it,
// then keeps the new text; no deletion count is logged.
void TesseraViewController::textChanged(TextField& field) {
  platform().log("text changed length %zu", field.text().size());
  sendDifference(d()->softKb.lastText, field.text(), false);
  d()->softKb.lastText = field.text();
}

void TesseraViewController::textViewDidChange(TextView& view) {
  PhysicalKb& kb = d()->physicalKb;
  const std::u16string& text = view.text();
  // The cursor after the edit becomes the location arrows are measured from.
  kb.location = view.selectedRange().location;
  platform().log("text changed length %zu location %zu", text.size(), kb.location);
  auto seeded = [](const std::u16string& t) {
    return t.size() >= VIEW_SEED_TAIL.size() && t.compare(t.size() - VIEW_SEED_TAIL.size(), VIEW_SEED_TAIL.size(),
                                                          VIEW_SEED_TAIL) == 0;
  };
  if (!seeded(text) || !seeded(kb.lastText)) {
    // The seed's tail after the cursor is gone (a forward delete): what the edit did cannot be told
    // apart from typing, so it sends nothing and the view starts from its seed again.
    kb.textView->setText(VIEW_SEED);
    kb.lastText = VIEW_SEED;
    kb.location = VIEW_SEED_CURSOR;
    resetCursor();
    return;
  }
  // Both texts end with the two-unit tail, checked above, which is cut off before diffing.
  // Example: "1\n1\n1" to "1\n1a\n1" diffs "1\n1" with "1\n1a" and sends "a".
  sendDifference(kb.lastText.substr(0, kb.lastText.size() - 2), text.substr(0, text.size() - 2), true);
  kb.lastText = text;
  const double height = view.contentSize().height;
  platform().log("content height:%f", height);
  view.setContentOffset(farview::device::Point{0, height});
}

void TesseraViewController::textViewDidChangeSelection(TextView& view) {
  PhysicalKb& kb = d()->physicalKb;
  const TextRange selection = view.selectedRange();
  platform().log("Selection changed from %zu to %zu:%zu", kb.location, selection.location, selection.length);
  // An unchanged location, including the binding's own resetCursor, sends nothing.
  if (selection.location == kb.location) return;
  // A move the binding caused (setup, undo, redo) becomes the new location once and clears the
  // flag.
  if (kb.resetEntryTextViewLocation) {
    kb.location = selection.location;
    kb.resetEntryTextViewLocation = false;
    platform().log("not a direction since physicalKb.resetEntryTextViewLocation is set");
    return;
  }
  int direction;
  // One place forward is right, further forward down, one place back left, further back up.
  // Example: from 3, location 4 is right and 5 is down.
  if (selection.location == kb.location + 1) {
    direction = 3;
  } else if (selection.location > kb.location) {
    direction = 2;
  } else if (selection.location + 1 == kb.location) {
    direction = 0;
  } else {
    direction = 1;
  }
  const uint8_t code = static_cast<uint8_t>(ARROWS[direction]);
  // The extended prefix comes before both the press and the release.
  sendScancodeEvent(scancodeExtended());
  sendScancodeEvent(code);
  sendScancodeEvent(scancodeExtended());
  sendScancodeEvent(code | scancodeReleaseMask());
  platform().log("arrow key %d pressed due to loation at %zu resetting to %zu", direction, selection.location,
                 kb.location);
  // kb.location was left unchanged, so resetCursor puts the cursor back and the next move is
  // measured from the same place.
  afterDelay(0.01, [](TesseraViewController& c) { c.resetCursor(); });
}

// The flag is set around the move so its selection callback is not taken as an arrow key, and is
// cleared afterwards whether the callback ran or not.
void TesseraViewController::resetCursor() {
  PhysicalKb& kb = d()->physicalKb;
  kb.resetEntryTextViewLocation = true;
  kb.textView->setSelectedRange(TextRange{kb.location, 0});
  kb.resetEntryTextViewLocation = false;
}
