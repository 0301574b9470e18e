#pragma once
// The application's window: it covers the screen and never rotates (its coordinates are the portrait
// screen's). It holds the root controller's view, presented screens above it, then popovers, the
// keyboard, and alerts and action sheets on top (they take the taps while up, also over the keyboard);
// it keeps the first responder and delivers touches and keys.
// Threads: main thread only (asserted).

#include <memory>

#include "device/ui/TouchDispatcher.h"
#include "device/ui/View.h"

namespace farview::device {

class Application;
class ViewController;

class Window : public View {
 public:
  // Where a view of the window sits: screens, then popovers, the keyboard, alerts and sheets on top.
  enum class Level { Screen = 0, Panel = 1, Keyboard = 2, Alert = 3 };

  Window(Application& application, Rect frame);
  Application* application() const { return m_application; }

  const std::shared_ptr<ViewController>& rootViewController() const { return m_rootViewController; }
  // Makes `controller` the root: its view fills the application frame in the interface orientation.
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // Adds a view at its level, on top of the others of that level.
  void addAtLevel(const std::shared_ptr<View>& view, Level level);

  Responder* firstResponder() const;
  // Makes `responder` the first responder: it must accept (should-begin), the current one must resign,
  // then it is told (did-begin) and the keyboard follows. False when anything refused.
  bool makeFirstResponder(Responder& responder);
  // Resigns `responder` when it is the first responder; false when refused or already under way.
  bool resign(Responder& responder, bool forced);
  // Hands a key to the first responder (dropped when there is none).
  void deliverKey(const KeyPress& key);

  TouchDispatcher& touches() { return m_touches; }

 private:
  Application* m_application;
  std::shared_ptr<ViewController> m_rootViewController;
  std::weak_ptr<Responder> m_firstResponder;
  std::vector<std::pair<std::weak_ptr<View>, Level>> m_levels;  // views may die while listed
  TouchDispatcher m_touches;
};

}  // namespace farview::device
