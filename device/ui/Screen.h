#pragma once
// The headless screen: keeps a backing store for every view that draws, lets the display pass draw into
// it, and composites the window into the screen's pixels: backgrounds, shadows, gradient sublayers,
// drawn content, OpenGL pictures at their views' frames and scale, borders, subviews (clipped where the
// view clips, with group opacity), the system's panels and the keyboard as plain panels, and the status
// bar on top. A snapshot runs a pending display pass first and is turned to the interface orientation.
// Threads: main thread only.

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "device/gl/RgbaImage.h"

namespace farview::device {

class Application;
class View;

class Screen {
 public:
  explicit Screen(Application& application);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The screen's pixels, portrait (as the hardware holds them), straight alpha.
  RgbaImage render();
  // The same turned so that the interface's top is up.
  RgbaImage renderInInterfaceOrientation();
  // A PNG of renderInInterfaceOrientation; false with a reason on failure.
  bool snapshot(const std::string& path, std::string* error);
  // How many backing stores the screen keeps (checks): at most one a drawing view, plus those of views
  // gone since the last new store.
  std::size_t storesKept() const { return m_backings.size(); }

 private:
  struct Backing {
    std::weak_ptr<View> view;
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
  };
  void display(View& view);
  void drawView(cairo_t* cr, View& view);
  void drawLayer(cairo_t* cr, View& view);
  void drawStatusBar(cairo_t* cr);
  void forgetDeadBackings();

  Application& m_application;
  std::map<const View*, Backing> m_backings;
};

}  // namespace farview::device
