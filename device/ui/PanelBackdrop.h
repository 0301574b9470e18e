#pragma once
// What the system lays over the screen while an alert, a sheet or a popover is up: it covers the whole
// screen in the interface orientation (it turns with it), takes every touch that reaches it, and tells
// its owner of a tap on itself (outside the panel it holds).
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>

#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {

class Application;
class Button;

class PanelBackdrop : public View {
 public:
  PanelBackdrop();
  // Covers the screen of `application` in its interface orientation and puts itself on top of the others
  // at `level` (popovers sit under the keyboard, alerts and sheets over it).
  void showIn(Application& application, Window::Level level);
  void setTapHandler(std::function<void()> handler) { m_tapHandler = std::move(handler); }

  // A button of a panel (alert or sheet) at `frame`, which calls `onTap` when tapped.
  static std::shared_ptr<Button> makeButton(const Rect& frame, const std::string& title, const Color& color,
                                            std::function<void()> onTap);

  void touchesBegan(const TouchSet&) override {}
  void touchesMoved(const TouchSet&) override {}
  void touchesEnded(const TouchSet& touches) override;
  void touchesCancelled(const TouchSet&) override {}

 private:
  std::function<void()> m_tapHandler;
};

}  // namespace farview::device
