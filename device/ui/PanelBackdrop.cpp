/*
 * Dims the screen with 40% black, sized and turned to the application's interface orientation, and
 * reports taps on itself to one handler.
 */
#include "device/ui/PanelBackdrop.h"

#include "device/ui/Application.h"
#include "device/ui/Button.h"
#include "device/ui/Window.h"

namespace farview::device {

PanelBackdrop::PanelBackdrop() { setBackgroundColor(Color{0, 0, 0, 0.4}); }

void PanelBackdrop::showIn(Application& application, Window::Level level) {
  setRotation(turnsFor(application.statusBarOrientation()));
  setFrame(application.screenBounds());
  // Added at the given window level, over the views already at that level.
  application.window().addAtLevel(self(), level);
}

// Any touch ending here counts as a tap, wherever it lands; began, moved and cancelled touches are
// swallowed without a call.
void PanelBackdrop::touchesEnded(const TouchSet& touches) {
  if (m_tapHandler) m_tapHandler();
}

std::shared_ptr<Button> PanelBackdrop::makeButton(const Rect& frame, const std::string& title, const Color& color,
                                                  std::function<void()> onTap) {
  auto button = View::make<Button>(frame);
  button->setTitle(title);
  button->setBackgroundColor(color);
  // onTap is moved into the action and runs on a touch-up inside the button.
  button->addAction([onTap = std::move(onTap)](Control&) { onTap(); }, control_events::kTouchUpInside);
  return button;
}

}  // namespace farview::device
