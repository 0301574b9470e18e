/*
 * Keeps the window's subviews ordered by level and manages the first responder. `m_levels` pairs
 * weak views with their level. `addAtLevel` prunes entries for views that died or left, then
 * inserts after the last subview whose level is at or below the new one; unlisted subviews count
 * as Screen. The root view goes in at index 0, with `viewDidAppear` deferred to a transition. The
 * first responder is held weakly; focusing a text input tells the keyboard, and each resign
 * schedules a keyboard check.
 */
#include "device/ui/Window.h"

#include <algorithm>

#include "device/ui/Application.h"
#include "device/ui/UiThread.h"
#include "device/ui/ViewController.h"

namespace farview::device {

Window::Window(Application& application, Rect frame) : View(frame), m_application(&application), m_touches(*this) {}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  FARVIEW_UI_THREAD();
  // The old root's view is removed only when loaded, so replacing the root never forces a load.
  if (m_rootViewController && m_rootViewController->isViewLoaded()) {
    m_rootViewController->view()->removeFromSuperview();
  }
  m_rootViewController = std::move(controller);
  if (!m_rootViewController) return;
  m_rootViewController->m_application = m_application;
  auto view = m_rootViewController->view();
  m_application->placeScreenView(*view);
  m_rootViewController->viewWillAppear(false);
  // Index 0 puts the root view beneath every other subview.
  insertSubview(view, 0);
  m_levels.push_back({view, Level::Screen});
  std::weak_ptr<ViewController> root = m_rootViewController;
  m_application->runTransition(false, [root] {
    if (auto r = root.lock()) r->viewDidAppear(false);
  });
}

void Window::addAtLevel(const std::shared_ptr<View>& view, Level level) {
  FARVIEW_UI_THREAD();
  // Forget views that have left the window.
  std::erase_if(m_levels, [this, &view](auto& entry) {
    auto listed = entry.first.lock();
    return !listed || listed->superview() != this || listed == view;
  });
  std::size_t index = 0;
  for (std::size_t i = 0; i < subviews().size(); ++i) {
    View* sub = subviews()[i].get();
    auto it = std::find_if(m_levels.begin(), m_levels.end(), [sub](auto& e) { return e.first.lock().get() == sub; });
    const Level subLevel = it == m_levels.end() ? Level::Screen : it->second;
    // Example: with subviews [root (Screen), popover (Panel), keyboard (Keyboard)], a new Screen
    // view gets index 1 and a Panel view gets index 2.
    if (subLevel <= level && sub != view.get()) index = i + 1;
  }
  if (view->superview() == this) {
    view->removeFromSuperview();
    // Removing the view shortens the subview list; the min keeps `index` within it.
    index = std::min(index, subviews().size());
  }
  insertSubview(view, index);
  m_levels.push_back({view, level});
}

Responder* Window::firstResponder() const { return m_firstResponder.lock().get(); }

bool Window::makeFirstResponder(Responder& responder) {
  FARVIEW_UI_THREAD();
  if (!responder.canBecomeFirstResponder()) return false;
  Responder* current = firstResponder();
  // Already first: true, with no callbacks.
  if (current == &responder) return true;
  if (!responder.shouldBecomeFirstResponder()) return false;
  // The current responder resigns without force; if it refuses, it stays first and nothing
  // changes.
  if (current && !resign(*current, false)) return false;
  m_firstResponder = responder.weak_from_this();
  responder.didBecomeFirstResponder();
  // `didBecomeFirstResponder` may have moved focus, so the keyboard is told only when this
  // responder is still first.
  if (responder.isTextInput() && firstResponder() == &responder) m_application->keyboard().inputFocused();
  return true;
}

bool Window::resign(Responder& responder, bool forced) {
  FARVIEW_UI_THREAD();
  if (firstResponder() != &responder) return true;
  // A resign started inside `shouldResignFirstResponder` or `didResignFirstResponder` returns
  // false.
  if (responder.m_resigning) return false;  // no re-entry, also from should-end
  responder.m_resigning = true;
  if (!forced && !responder.shouldResignFirstResponder()) {
    responder.m_resigning = false;
    return false;
  }
  // Cleared before `didResignFirstResponder`, so during that callback `firstResponder()` is
  // already null.
  m_firstResponder.reset();
  responder.didResignFirstResponder();
  responder.m_resigning = false;
  m_application->keyboard().scheduleCheck();
  return true;
}

void Window::deliverKey(const KeyPress& key) {
  FARVIEW_UI_THREAD();
  if (auto first = m_firstResponder.lock()) first->keyPressed(key);
}

}  // namespace farview::device
