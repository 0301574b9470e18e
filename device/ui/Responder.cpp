/*
 * By default each touch and key call walks to nextResponder until one overrides it or the chain
 * ends. Becoming or resigning first responder is asked of the responder's window.
 */
#include "device/ui/Responder.h"

#include "device/ui/Window.h"

namespace farview::device {

void Responder::touchesBegan(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesBegan(touches);
}
void Responder::touchesMoved(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesMoved(touches);
}
void Responder::touchesEnded(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesEnded(touches);
}
void Responder::touchesCancelled(const TouchSet& touches) {
  if (Responder* next = nextResponder()) next->touchesCancelled(touches);
}
void Responder::keyPressed(const KeyPress& key) {
  if (Responder* next = nextResponder()) next->keyPressed(key);
}

bool Responder::becomeFirstResponder() {
  Window* window = responderWindow();
  return window && window->makeFirstResponder(*this);
}

// A responder that has no window, or is not the first responder, counts as already resigned, so
// this returns true without asking.
bool Responder::resignFirstResponder(bool forced) {
  Window* window = responderWindow();
  if (!window || window->firstResponder() != this) return true;
  return window->resign(*this, forced);
}

bool Responder::isFirstResponder() const {
  Window* window = responderWindow();
  return window && window->firstResponder() == this;
}

}  // namespace farview::device
