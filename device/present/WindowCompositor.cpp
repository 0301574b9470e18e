#include "device/present/WindowCompositor.h"

#include <cmath>

#include "device/runloop/MainThread.h"
#include "device/ui/Application.h"
#include "device/ui/Screen.h"

namespace farview::device {

namespace {

int screenPixels(double points, double scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

}  // namespace

WindowCompositor::WindowCompositor(Application& application, Screen& screen)
    : m_application(application),
      m_screen(screen),
      m_changes(application, screen),
      m_fit(application.screenBounds().size, application.screenScale(), turnsFor(application.statusBarOrientation()),
            1, 1) {
  const Rect bounds = application.screenBounds();
  const double scale = application.screenScale();
  m_interface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screenPixels(bounds.width(), scale),
                                           screenPixels(bounds.height(), scale));
}

WindowCompositor::~WindowCompositor() {
  if (m_window) cairo_surface_destroy(m_window);
  cairo_surface_destroy(m_interface);
}

QuarterTurns WindowCompositor::interfaceTurns() const { return turnsFor(m_application.statusBarOrientation()); }

void WindowCompositor::setTarget(std::uint8_t* pixels, int width, int height, int stride) {
  if (m_window) cairo_surface_destroy(m_window);
  m_window = nullptr;
  if (pixels && width > 0 && height > 0 && stride >= cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) {
    m_window = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(m_window) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(m_window);
      m_window = nullptr;
    }
  }
  m_fit = ScreenFit(m_application.screenBounds().size, m_application.screenScale(), interfaceTurns(),
                    m_window ? width : 1, m_window ? height : 1);
  m_drawAll = true;
}

std::vector<PixelRect> WindowCompositor::update() {
  FARVIEW_UI_THREAD();
  if (!m_window) return {};
  if (!(interfaceTurns() == m_fit.turns())) {
    m_fit = ScreenFit(m_application.screenBounds().size, m_application.screenScale(), interfaceTurns(),
                      m_fit.windowWidth(), m_fit.windowHeight());
    m_drawAll = true;
  }
  // What was asked to be drawn since the last look is drawn before the screen is compared (nothing to
  // do when the loop's own pass ran meanwhile).
  if (m_application.displayRequestCount() != m_displayRequestsSeen) {
    m_application.runDisplayPass();
    m_displayRequestsSeen = m_application.displayRequestCount();
  }
  const std::vector<Rect> regions = m_changes.takeRegions();
  if (!regions.empty()) {
    m_screen.compositeInto(m_interface, regions);
    m_regionsComposited += regions.size();
  }
  std::vector<PixelRect> rects;
  if (m_drawAll) {
    rects.push_back(PixelRect{0, 0, m_fit.windowWidth(), m_fit.windowHeight()});
    m_drawAll = false;
  } else {
    // A scaling filter reads about one window pixel's worth of screen pixels around each one.
    const double margin = std::ceil(1 / m_fit.zoom()) + 1;
    std::vector<Rect> shown;
    for (const Rect& region : regions) {
      const PixelRect r = m_fit.windowPixels(region, margin);
      if (!r.isEmpty()) shown.push_back(Rect(r.x, r.y, r.width, r.height));
    }
    for (const Rect& r : joinRegions(std::move(shown), ScreenChanges::kMaxRegions)) {
      rects.push_back(PixelRect{static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
                                static_cast<int>(r.height())});
    }
  }
  if (!rects.empty()) drawWindow(rects);
  return rects;
}

void WindowCompositor::drawWindow(const std::vector<PixelRect>& rects) {
  cairo_t* cr = cairo_create(m_window);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (const PixelRect& r : rects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  // The border, then the picture over it.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  const Rect picture = m_fit.picture();
  cairo_rectangle(cr, picture.x(), picture.y(), picture.width(), picture.height());
  cairo_clip(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(m_interface);
  const AffineTransform t = m_fit.screenPixelsOfWindow();
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_flush(m_window);
}

}  // namespace farview::device
