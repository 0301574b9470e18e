/*
 * Keeps a cairo surface over the caller's window pixels and a second surface holding the
 * composited screen, and refreshes them frame by frame. setTarget wraps the pixels and calls
 * fitWindow, which rebuilds the fit, recreates the screen's surface and decides between
 * compositing straight into the window or into a picture of its own; both mark everything to be
 * redone. update then refits after a turn, runs a pending display pass, composites the changed
 * screen regions, maps them to window rectangles and draws them, returning those rectangles for
 * the caller to present.
 */
#include "device/present/WindowCompositor.h"

#include <cmath>

#include "device/runloop/MainThread.h"
#include "device/ui/Application.h"
#include "device/ui/Screen.h"

namespace farview::device {

namespace {

// Example: 390 points at scale 3 is 1170 pixels; never under one.
int screenPixels(double points, double scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

}  // namespace

WindowCompositor::WindowCompositor(Application& application, Screen& screen)
    : m_application(application),
      m_screen(screen),
      m_changes(application, screen),
      m_fit(application.screenBounds().size, application.screenScale(), turnsFor(application.statusBarOrientation()),
            1, 1) {}

WindowCompositor::~WindowCompositor() {
  if (m_window) cairo_surface_destroy(m_window);
  if (m_interface) cairo_surface_destroy(m_interface);
}

QuarterTurns WindowCompositor::interfaceTurns() const { return turnsFor(m_application.statusBarOrientation()); }

void WindowCompositor::setTarget(std::uint8_t* pixels, int width, int height, int stride) {
  if (m_window) cairo_surface_destroy(m_window);
  m_window = nullptr;
  // A null pointer, an empty size or a row too short for the width leaves no window, so update
  // draws nothing.
  if (pixels && width > 0 && height > 0 && stride >= cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) {
    m_window = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(m_window) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(m_window);
      m_window = nullptr;
    }
  }
  fitWindow(m_window ? width : 1, m_window ? height : 1);
}

void WindowCompositor::fitWindow(int width, int height) {
  const Rect bounds = m_application.screenBounds();
  const double scale = m_application.screenScale();
  m_fit = ScreenFit(bounds.size, scale, interfaceTurns(), width, height);
  m_drawAll = true;
  m_compositeAll = true;
  // Dropped every time: its size may change, and in direct mode it points into the old window's
  // pixels.
  if (m_interface) cairo_surface_destroy(m_interface);
  m_interface = nullptr;
  if (!m_window) return;
  const int screenWidth = screenPixels(bounds.width(), scale);
  const int screenHeight = screenPixels(bounds.height(), scale);
  const Rect picture = m_fit.picture();
  // Direct only with no turn, a picture exactly the screen's own pixels (zoom 1) and wholly inside
  // the window.
  m_direct = m_fit.turns().turns == 0 && picture.width() == screenWidth && picture.height() == screenHeight &&
             picture.x() >= 0 && picture.y() >= 0 && picture.maxX() <= width && picture.maxY() <= height;
  if (m_direct) {
    const int stride = cairo_image_surface_get_stride(m_window);
    // The picture's top-left inside the window's pixels, four bytes a pixel, sharing the window's
    // stride.
    std::uint8_t* origin = cairo_image_surface_get_data(m_window) + static_cast<std::ptrdiff_t>(picture.y()) * stride +
                           static_cast<std::ptrdiff_t>(picture.x()) * 4;
    m_interface = cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_RGB24, screenWidth, screenHeight, stride);
  } else {
    m_interface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screenWidth, screenHeight);
  }
}

std::vector<PixelRect> WindowCompositor::update() {
  FARVIEW_UI_THREAD();
  if (!m_window) return {};
  // Refitting sets both flags, so a turn redraws the whole window.
  if (!(interfaceTurns() == m_fit.turns())) fitWindow(m_fit.windowWidth(), m_fit.windowHeight());
  // What was asked to be drawn since the last look is drawn before the screen is compared (nothing to
  // do when the loop's own pass ran meanwhile).
  if (m_application.displayPassPending()) m_application.runDisplayPass();
  std::vector<Rect> regions = m_changes.takeRegions();
  if (m_compositeAll) {
    // The whole screen replaces the regions gathered since the last look.
    regions = {m_application.screenBounds()};
    m_compositeAll = false;
  }
  if (!regions.empty()) {
    // In direct mode this writes the window's pixels themselves.
    m_screen.compositeInto(m_interface, regions);
    m_regionsComposited += regions.size();
  }
  std::vector<PixelRect> rects;
  if (m_drawAll) {
    rects.push_back(PixelRect{0, 0, m_fit.windowWidth(), m_fit.windowHeight()});
    m_drawAll = false;
  } else {
    // A scaling filter reads about one window pixel's worth of screen pixels around each one; the
    // screen composited in place is shown as it is.
    const double margin = m_direct ? 0 : std::ceil(1 / m_fit.zoom()) + 1;
    std::vector<Rect> shown;
    for (const Rect& region : regions) {
      const PixelRect r = m_fit.windowPixels(region, margin);
      if (!r.isEmpty()) shown.push_back(Rect(r.x, r.y, r.width, r.height));
    }
    // Joined into at most ScreenChanges::kMaxRegions rectangles.
    for (const Rect& r : joinRegions(std::move(shown), ScreenChanges::kMaxRegions)) {
      rects.push_back(PixelRect{static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
                                static_cast<int>(r.height())});
    }
  }
  if (rects.empty()) return rects;
  // Direct mode already has the picture in place; only a full draw needs the border painted.
  if (!m_direct) {
    drawWindow(rects);
  } else if (rects.size() == 1 && rects.front() == PixelRect{0, 0, m_fit.windowWidth(), m_fit.windowHeight()}) {
    drawBorder();
  }
  return rects;
}

void WindowCompositor::drawBorder() {
  cairo_t* cr = cairo_create(m_window);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Even-odd over the window and picture rectangles fills only the frame between them.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, m_fit.windowWidth(), m_fit.windowHeight());
  const Rect picture = m_fit.picture();
  cairo_rectangle(cr, picture.x(), picture.y(), picture.width(), picture.height());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(m_window);
}

void WindowCompositor::drawWindow(const std::vector<PixelRect>& rects) {
  cairo_t* cr = cairo_create(m_window);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // The border first, where a rectangle reaches beyond the pixels wholly inside the picture (the
  // picture's edge pixels blend it in); then the picture over it.
  const Rect picture = m_fit.picture();
  const double innerX1 = std::ceil(picture.minX()), innerY1 = std::ceil(picture.minY());
  const double innerX2 = std::floor(picture.maxX()), innerY2 = std::floor(picture.maxY());
  bool border = false;
  for (const PixelRect& r : rects) {
    // Rectangles wholly inside the picture's whole pixels need no black under them.
    if (r.x >= innerX1 && r.y >= innerY1 && r.x + r.width <= innerX2 && r.y + r.height <= innerY2) continue;
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    border = true;
  }
  if (border) {
    cairo_save(cr);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  for (const PixelRect& r : rects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  cairo_rectangle(cr, picture.x(), picture.y(), picture.width(), picture.height());
  // The second clip intersects the first, keeping the picture off the border.
  cairo_clip(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(m_interface);
  // A pattern matrix maps window (user) space to the pattern's space, here the screen's own
  // pixels.
  const AffineTransform t = m_fit.screenPixelsOfWindow();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels, so the filter does not fade the picture's edges into
  // transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  // Flushed so the caller reading the pixels sees the drawing.
  cairo_surface_flush(m_window);
}

}  // namespace farview::device
