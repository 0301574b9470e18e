#include "device/ui/PanelBackdrop.h"

#include "device/ui/Application.h"
#include "device/ui/Window.h"

namespace farview::device {

PanelBackdrop::PanelBackdrop() { setBackgroundColor(Color{0, 0, 0, 0.4}); }

void PanelBackdrop::showIn(Application& application) {
  setRotation(turnsFor(application.statusBarOrientation()));
  setFrame(application.screenBounds());
  application.window().addAtLevel(self(), Window::Level::Panel);
}

void PanelBackdrop::touchesEnded(const TouchSet& touches) {
  if (m_tapHandler) m_tapHandler();
}

}  // namespace farview::device
