#pragma once
// The application's view controller of a remote page: it binds one TesseraView, at most one attached
// TesseraConnection, the current TesseraPageInfo and the application's TesseraDelegate to the engine's
// gesture controller (a Tessera::ControlleriOS in its private record). While a connection is attached,
// its session client's hooks reach the delegate through the view controller's proxy; the senders pass
// keys, characters and text commands to the session while its receive thread runs, and the view's
// touches go to the binding's touch handler while a connection is attached.
// Made only by `create`, which runs `initInternal` once the object is complete; the application
// subclasses it for its main screen. Delayed calls and observers hold it weakly.
// The destructor first clears the attached session client's user data under the hook lock (no hook
// reaches a view controller being taken down, nor waits for its stop), then lets the controller detach
// everything without stopping the session client, then releases the delegate proxy.
// Threads: main thread only; the hooks (binding/hooks) reach it from the session's threads through the
// hook lock (binding/HookLock.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "binding/ControlleriOS.h"
#include "binding/TesseraDelegateProxy.h"
#include "device/ui/Geometry.h"
#include "device/ui/TextField.h"
#include "device/ui/TextView.h"
#include "device/ui/ViewController.h"

class TesseraConnection;
class TesseraPageInfo;
class TesseraView;

// The hidden text view that a hardware keyboard types into, and what the binding keeps of it.
struct PhysicalKb {
  std::u16string lastText;  // the text after the last handled edit
  std::size_t location = 0;  // the cursor location the binding keeps
  bool resetEntryTextViewLocation = false;  // the binding itself moves the cursor: not an arrow key
  std::shared_ptr<farview::device::TextView> textView;
};

// The hidden text field that the on-screen keyboard types into.
struct SoftKb {
  std::u16string lastText;
  bool keyboardShown = false;  // the on-screen keyboard announced that it will show
  std::shared_ptr<farview::device::TextField> textField;
};

// What a TesseraViewController keeps. The controller is first: it is destroyed last.
struct TesseraViewControllerPrivateData {
  TesseraViewControllerPrivateData(Tessera::Platform* platform, TesseraViewController* owner)
      : controller(platform, owner) {}

  Tessera::ControlleriOS controller;
  std::shared_ptr<TesseraDelegateProxy> delegateProxy;
  farview::device::Rect savedFrame;  // the view's own frame while it is stretched over its superview
  PhysicalKb physicalKb;
  SoftKb softKb;
  bool textViewMayBeginEditing = false;   // the next begin-editing of the text view was asked by the binding
  bool textFieldMayBeginEditing = false;  // likewise for the text field
};

// Keyboard input (TesseraViewControllerKeyboard.cpp): neither keyboard reports keys, both edit a hidden,
// seeded text input; every edit is turned back into scan codes or Unicode characters by comparing the
// new text with the previous one, and cursor moves in the text view become arrow keys. Typed text is
// never logged: only lengths and locations.
class TesseraViewController : public farview::device::ViewController,
                              public farview::device::TextFieldDelegate,
                              public farview::device::TextViewDelegate {
 public:
  // Makes a T (TesseraViewController or a subclass) from `args`, then sets it up.
  template <typename T = TesseraViewController, typename... Args>
  static std::shared_ptr<T> create(Args&&... args) {
    struct Made final : T {
      explicit Made(Args&&... a) : T(std::forward<Args>(a)...) {}
    };
    std::shared_ptr<T> controller = std::make_shared<Made>(std::forward<Args>(args)...);
    static_cast<TesseraViewController&>(*controller).initInternal();
    return controller;
  }

  ~TesseraViewController() override;

  TesseraViewControllerPrivateData* d() const { return _private.get(); }
  Tessera::ControlleriOS& cppController() const;
  const std::shared_ptr<TesseraDelegateProxy>& tesseraDelegateProxy() const;
  std::shared_ptr<TesseraViewController> strongSelf();
  const std::weak_ptr<TesseraViewController>& weakSelf() const { return m_self; }

  // Any view, as the superclass takes; a TesseraView is also given to the engine controller.
  void setView(std::shared_ptr<farview::device::View> view) override;
  // Refits the page to the view and sends the viewport.
  void onViewFrameResized();

  TesseraView* tesseraView() const;
  std::shared_ptr<TesseraConnection> tesseraConnection() const;
  // Attaches (null: detaches) a connection; the view controller must have its TesseraView.
  void setTesseraConnection(const std::shared_ptr<TesseraConnection>& connection);
  void setTesseraDelegate(std::weak_ptr<TesseraDelegate> delegate);
  TesseraPageInfo* currentPage() const;
  void setCurrentPage(TesseraPageInfo* page);
  int twoFingerTap() const { return cppController().twoFingerTap; }
  void setTwoFingerTap(int mode) { cppController().twoFingerTap = mode; }
  int twoFingerMove() const { return cppController().twoFingerMove; }
  void setTwoFingerMove(int mode) { cppController().twoFingerMove = mode; }
  bool scrollsToTop() const;
  void setScrollsToTop(bool handled);

  // Senders: each sends only while the current connection's session client runs its receive thread.
  void sendScancodeEvent(int scancode);
  void sendUnicodeEvent(uint32_t character);
  // `text` is sent as it is: the caller formats it (typed text is never a format).
  void sendCommand(const std::string& text);
  void sendScrollToTop();
  void scrollX(float dx, float dy);
  void sendMouseClickX(float x, float y, int buttons);
  void sendMouseMoveX(float x, float y);
  // The scan-code string of a UTF-16 character, or null.
  static const unsigned char* convertUnicodeToScancode(char16_t character);
  // The running session client of the current connection, or null.
  ClientHandle runningClient() const;

  // Scan codes (PC set 1): a key is its code, then the code or scancodeReleaseMask.
  static uint8_t scancodeShift() { return SCANCODES[0]; }
  static uint8_t scancodeExtended() { return SCANCODES[1]; }
  static uint8_t scancodeReleaseMask() { return SCANCODES[2]; }
  static uint8_t scancodeSpace() { return SCANCODES[3]; }
  static uint8_t scancodeBackspace() { return SCANCODES[4]; }
  static uint8_t scancodeEnter() { return SCANCODES[5]; }
  static uint8_t scancodeTab() { return SCANCODES[6]; }
  static uint8_t scancodeUp() { return SCANCODES[7]; }
  static uint8_t scancodeDown() { return SCANCODES[8]; }
  static uint8_t scancodeLeft() { return SCANCODES[9]; }
  static uint8_t scancodeRight() { return SCANCODES[10]; }
  // Arrow keys by direction: 0 left, 1 up, 2 down, 3 right.
  static const uint32_t ARROWS[4];

  void viewDidLoad() override;
  bool keyboardActive();
  void setKeyboardActive(bool active);
  bool physicalKeyboardActive();
  bool softKeyboardActive();
  // Puts the hidden text field's lower-left corner on `point` (the correction pop-up shows near it).
  void setSoftKeyboardAutoCorrectPopupOrigin(farview::device::Point point);

  // Notifications.
  void keyboardWillShow();
  void keyboardWillHide();
  void willUndo();
  void didUndo();
  void willRedo();
  void didRedo();

  // The hidden inputs' delegate and action.
  bool textFieldShouldBeginEditing(farview::device::TextField& field) override;
  bool textFieldShouldChangeCharacters(farview::device::TextField& field, farview::device::TextRange range,
                                       const std::u16string& replacement) override;
  bool textFieldShouldReturn(farview::device::TextField& field) override;
  void textChanged(farview::device::TextField& field);
  bool textViewShouldBeginEditing(farview::device::TextView& view) override;
  bool textViewShouldChangeText(farview::device::TextView& view, farview::device::TextRange range,
                                const std::u16string& replacement) override;
  void textViewDidChange(farview::device::TextView& view) override;
  void textViewDidChangeSelection(farview::device::TextView& view) override;

  void setupSoftKbEntryTextfield();
  void setupPhysicalKbEntryTextView();
  void setupPhysicalKbEntryTextViewIfSoftKbWasntShown();
  void resetCursor();

  // Touches go to the touch handler while a connection is attached; never to the superclass.
  void touchesBegan(const farview::device::TouchSet& touches) override;
  void touchesMoved(const farview::device::TouchSet& touches) override;
  void touchesEnded(const farview::device::TouchSet& touches) override;
  void touchesCancelled(const farview::device::TouchSet& touches) override;

 protected:
  TesseraViewController();

 private:
  void initInternal();
  Tessera::TouchHandleriOS* touchHandlerForTouches() const;
  static const uint8_t SCANCODES[11];
  // A key stroke: press, then release.
  void sendKey(uint8_t code);
  // Sends a Backspace for each character `next` lost of `old`, then what it added (`log`: the line on
  // the characters lost, written before the Backspaces go).
  void sendDifference(const std::u16string& old, const std::u16string& next, bool log);
  // Runs `call` after `seconds` on the main loop while this view controller lives.
  void afterDelay(double seconds, std::function<void(TesseraViewController&)> call);

  std::unique_ptr<TesseraViewControllerPrivateData> _private;
  // Set once by initInternal; the hooks lock it off the main thread (never a temporary strong reference
  // that could be the last).
  std::weak_ptr<TesseraViewController> m_self;
};

namespace farview::device {
// The first responder at or under `view`, depth first; null when none.
Responder* findFirstResponder(View& view);
}  // namespace farview::device
