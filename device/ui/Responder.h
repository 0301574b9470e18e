#pragma once
// Something that can receive touches and keys and be the first responder: views and view controllers.
// The default touch and key methods pass the call to the next responder; overriding one stops that.
// Threads: main thread only.

#include <memory>
#include <string>

#include "device/ui/Touch.h"

namespace farview::device {

class Window;

// A key of a hardware keyboard, or of the on-screen keyboard.
struct KeyPress {
  // ForwardDelete: the hardware keyboard's delete key, which removes what follows the caret.
  enum class Kind { Text, Backspace, ForwardDelete, Return, Tab, Left, Right, Up, Down, Undo, Redo };
  Kind kind = Kind::Text;
  std::u16string text;  // Kind::Text: what the key types (one character, maybe two UTF-16 units)
};

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;

  virtual Responder* nextResponder() const { return nullptr; }
  // The window this responder is in, if any.
  virtual Window* responderWindow() const { return nullptr; }

  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);
  virtual void keyPressed(const KeyPress& key);

  virtual bool canBecomeFirstResponder() const { return false; }
  // Asks to become the window's first responder (see Window::makeFirstResponder).
  bool becomeFirstResponder();
  // Asks to stop being it; `forced` skips the should-end question. False when refused or under way.
  bool resignFirstResponder(bool forced = false);
  bool isFirstResponder() const;
  // Text inputs: the on-screen keyboard shows while one is the first responder.
  virtual bool isTextInput() const { return false; }

 protected:
  friend class Window;
  // The steps of becoming and resigning, in the order the window calls them.
  virtual bool shouldBecomeFirstResponder() { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual bool shouldResignFirstResponder() { return true; }
  virtual void didResignFirstResponder() {}

 private:
  bool m_resigning = false;  // no re-entry while resigning
};

}  // namespace farview::device
