#pragma once
// The headless screen: keeps a backing store for every view that draws, lets the display pass draw into
// it, and composites the window into the screen's pixels: backgrounds, shadows, gradient sublayers,
// drawn content, OpenGL pictures at their views' frames and scale, borders, subviews (clipped where the
// view clips, with group opacity), the system's panels and the keyboard as plain panels, and the status
// bar on top. A snapshot runs a pending display pass first and is turned to the interface orientation.
// A presenter that keeps the screen's picture composites again only the regions that changed
// (compositeInto): views wholly outside them are not drawn, so an OpenGL picture elsewhere is not read,
// and nothing is painted below a view that covers them all with its own opaque paint (an opaque
// background colour, or the content of a view that says it is opaque, whose store has no alpha: as
// on the phone, what such a view leaves undrawn is black).
// Threads: main thread only.

#include <cairo.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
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
  // Composites the screen, portrait, into `target` (a cairo ARGB32 or RGB24 image surface of the
  // screen's pixel size) inside `regions` only (screen points, each rounded outward to whole pixels); the rest of
  // `target` keeps its pixels. Runs no display pass: the caller runs it first.
  void compositeInto(cairo_surface_t* target, const std::vector<Rect>& regions);
  // How many different pictures the OpenGL layer of `view` has shown so far: its context's shown
  // picture is read back when the context presented since the last look (or changed size), and counts
  // only when its pixels differ from the last one's (a view that draws the same picture again at every
  // display tick shows nothing new). 0 for a view without an OpenGL context.
  std::uint64_t glPictureVersion(View& view);
  // The part of `view`'s bounds (in its own coordinates) that its drawing changed in the displays after
  // its `since`-th one up to now (View::displayCount): empty when they changed nothing; none when that
  // is not known (a view that draws no content, or displays no longer remembered).
  std::optional<Rect> drawnSince(const View& view, std::uint64_t since) const;
  // How many backing stores the screen keeps (checks): at most one a drawing view, plus those of views
  // gone since the last new store.
  std::size_t storesKept() const { return m_backings.size(); }

 private:
  struct Backing {
    std::weak_ptr<View> view;
    cairo_surface_t* surface = nullptr;
    int width = 0;
    int height = 0;
    // The last displays' numbers and the store's pixels each changed (a box).
    std::deque<std::pair<std::uint64_t, Rect>> painted;
  };
  static constexpr std::size_t kPaintedKept = 8;
  void display(View& view);
  void composite(cairo_t* cr, const std::vector<Rect>& regions);
  void drawView(cairo_t* cr, View& view);
  // The matrix of `view`'s bounds coordinates, given its superview's (the same that drawView applies).
  static void applyViewTransform(cairo_matrix_t* matrix, const View& view);
  // The last view, in painting order, whose own paint covers every one of `pixels` (whole device
  // pixels) opaquely, or null.
  const View* coveringView(const std::vector<Rect>& pixels) const;
  void findCovering(const View& view, const cairo_matrix_t& parent, const std::optional<Rect>& clip,
                    const std::vector<Rect>& pixels, const View** found) const;
  void drawLayer(cairo_t* cr, View& view);
  void drawStatusBar(cairo_t* cr);
  void forgetDeadBackings();
  // The OpenGL layer's picture as cairo pixels, converted once per presented picture.
  cairo_surface_t* glPicture(View& view);

  Application& m_application;
  std::map<const View*, Backing> m_backings;
  // While compositing: the covering view; the views painted before it are skipped.
  const View* m_skipUntil = nullptr;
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
