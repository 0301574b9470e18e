#pragma once
// The headless screen: keeps a backing store for every view that draws, lets the display pass draw into
// it, and composites the window into the screen's pixels: backgrounds, shadows, gradient sublayers,
// drawn content, OpenGL pictures at their views' frames and scale, borders, subviews (clipped where the
// view clips, with group opacity), the system's panels and the keyboard as plain panels, and the status
// bar on top. A snapshot runs a pending display pass first and is turned to the interface orientation.
// A presenter that keeps the screen's picture composites again only the regions that changed
// (compositeInto): views wholly outside them are not drawn, so an OpenGL picture elsewhere is not read.
// Threads: main thread only.

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/gl/RgbaImage.h"
#include "device/ui/Geometry.h"

namespace farview::device {

class Application;
class GlContext;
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
  // Composites the screen, portrait, into `target` (a cairo ARGB32 image surface of the screen's pixel
  // size) inside `regions` only (screen points, each rounded outward to whole pixels); the rest of
  // `target` keeps its pixels. Runs no display pass: the caller runs it first.
  void compositeInto(cairo_surface_t* target, const std::vector<Rect>& regions);
  // How many different pictures the OpenGL layer of `view` has shown so far: its context's shown
  // picture is read back when the context presented since the last look (or changed size), and counts
  // only when its pixels differ from the last one's (a view that draws the same picture again at every
  // display tick shows nothing new). 0 for a view without an OpenGL context.
  std::uint64_t glPictureVersion(View& view);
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
  void composite(cairo_t* cr, const std::vector<Rect>& regions);
  void drawView(cairo_t* cr, View& view);
  void drawLayer(cairo_t* cr, View& view);
  void drawStatusBar(cairo_t* cr);
  void forgetDeadBackings();
  // The OpenGL layer's picture as cairo pixels, converted once per presented picture.
  cairo_surface_t* glPicture(View& view);

  Application& m_application;
  std::map<const View*, Backing> m_backings;
  struct GlShown {
    std::weak_ptr<View> view;
    const GlContext* context = nullptr;
    std::uint64_t picture = 0;  // the context's present count and size when converted
    int width = 0;
    int height = 0;
    cairo_surface_t* surface = nullptr;  // none: the context showed nothing
    cairo_surface_t* spare = nullptr;    // the one before, reused for the next picture
    std::uint64_t version = 0;           // counts pictures that differ from the one before
  };
  static void release(GlShown& shown);
  std::map<const View*, GlShown> m_glPictures;
};

}  // namespace farview::device
