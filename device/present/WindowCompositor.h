#pragma once
// Keeps the device's screen composited at its own pixels (portrait, the device's scale unchanged) and
// its picture in a window's pixels: turned so that the interface's top is up, scaled with a good filter
// to fit, centred, the rest black. After the first picture it composites again only the screen's
// regions that changed (ScreenChanges) and draws again only the window pixels that show them, so a new
// remote picture costs its own region once, and nothing is drawn while nothing changes. Where the
// window shows the screen upright at its own pixels, the screen is composited straight into the
// window's pixels; otherwise into a picture of its own, which is then scaled and turned into them.
// The window's pixels are the caller's (32 bits a pixel, X R G B in a native-endian word, the desktop
// window's usual layout); `setTarget` gives them and draws everything at the next update.
// Threads: main thread only.

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "device/present/ScreenChanges.h"
#include "device/present/ScreenFit.h"

namespace farview::device {

class Application;
class Screen;

class WindowCompositor {
 public:
  WindowCompositor(Application& application, Screen& screen);
  ~WindowCompositor();
  WindowCompositor(const WindowCompositor&) = delete;
  WindowCompositor& operator=(const WindowCompositor&) = delete;

  // The window's pixels from now on (`stride` bytes a row); null: none (nothing is drawn).
  void setTarget(std::uint8_t* pixels, int width, int height, int stride);
  // Brings the window's pixels up to date with the screen: the screen's changed regions are composited
  // and drawn into the window. The window rectangles drawn; empty when nothing changed.
  std::vector<PixelRect> update();

  // How the screen lies in the window now (after the last update or setTarget).
  const ScreenFit& fit() const { return m_fit; }
  // The interface's quarter turns now.
  QuarterTurns interfaceTurns() const;
  // Regions of the screen composited so far (for tests and counts).
  std::uint64_t regionsComposited() const { return m_regionsComposited; }

 private:
  // The fit for the window's size and the interface's turns now, and where the screen is composited.
  void fitWindow(int width, int height);
  void drawWindow(const std::vector<PixelRect>& rects);
  // The border around the picture, black.
  void drawBorder();

  Application& m_application;
  Screen& m_screen;
  ScreenChanges m_changes;
  cairo_surface_t* m_window = nullptr;     // over the caller's pixels
  // Where the screen is composited (portrait, its own pixels): the window's own pixels under the
  // picture when the window shows the screen upright at zoom 1, else a picture of its own.
  cairo_surface_t* m_interface = nullptr;
  bool m_direct = false;
  ScreenFit m_fit;
  bool m_drawAll = true;       // the window's pixels are new, or the screen turned in them
  bool m_compositeAll = true;  // the composited screen is new
  std::uint64_t m_regionsComposited = 0;
};

}  // namespace farview::device
