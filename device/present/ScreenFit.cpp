/*
 * Lays the portrait screen into a window: the constructor works out once the zoom and the picture
 * rectangle, and every other method maps through them. screenPoint and windowPoint are inverses
 * that pivot on the picture's centre in the window and the screen's centre in points, applying the
 * quarter turns one way and undoing them the other. screenPointOfPixel and windowPixels build on
 * those two, and screenPixelsOfWindow gives the same window-to-screen map as a matrix into screen
 * pixels. fitted stands apart and only sizes windows.
 */
#include "device/present/ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace farview::device {

ScreenFit::ScreenFit(Size screenPoints, double scale, QuarterTurns turns, int windowWidth, int windowHeight)
    : m_screen(screenPoints),
      m_scale(scale > 0 ? scale : 1),
      m_turns(turns),
      m_windowWidth(std::max(1, windowWidth)),
      m_windowHeight(std::max(1, windowHeight)) {
  const Size turned = turns.applyToSize(Size{screenPoints.width * m_scale, screenPoints.height * m_scale});
  // Example: 390x844 points at scale 3 is 1170x2532 pixels; in an 800x600 window the zoom is
  // min(0.684, 0.237) = 0.237, showing 277.25x600, at x = floor(261.37) = 261.
  m_zoom = std::min(m_windowWidth / std::max(1.0, turned.width), m_windowHeight / std::max(1.0, turned.height));
  const Size shown{turned.width * m_zoom, turned.height * m_zoom};
  // Only the origin is floored; the size stays fractional, so the right and bottom edges may fall
  // inside a pixel.
  m_picture = Rect(std::floor((m_windowWidth - shown.width) / 2), std::floor((m_windowHeight - shown.height) / 2),
                   shown.width, shown.height);
}

Point ScreenFit::screenPoint(Point window) const {
  // From the picture's centre, in screen points, turned back to the portrait screen.
  const double pointsPerPixel = 1 / (m_zoom * m_scale);
  const Point fromCentre{(window.x - m_picture.midX()) * pointsPerPixel, (window.y - m_picture.midY()) * pointsPerPixel};
  const Point turned = m_turns.apply(fromCentre);
  return Point{m_screen.width / 2 + turned.x, m_screen.height / 2 + turned.y};
}

Point ScreenFit::windowPoint(Point screen) const {
  const Point turned = m_turns.unapply(Point{screen.x - m_screen.width / 2, screen.y - m_screen.height / 2});
  const double pixelsPerPoint = m_zoom * m_scale;
  return Point{m_picture.midX() + turned.x * pixelsPerPoint, m_picture.midY() + turned.y * pixelsPerPoint};
}

bool ScreenFit::screenPointOfPixel(int x, int y, Point* point) const {
  const Point centre{x + 0.5, y + 0.5};
  // A border pixel leaves `point` untouched.
  if (!m_picture.contains(centre)) return false;
  *point = screenPoint(centre);
  return true;
}

PixelRect ScreenFit::windowPixels(const Rect& screen, double marginPixels) const {
  // Screen pixels divided by the scale give points; the negative inset then grows the rectangle.
  const double margin = marginPixels / m_scale;
  const Rect r = screen.standardized().insetBy(-margin, -margin);
  const Point a = windowPoint(Point{r.minX(), r.minY()});
  const Point b = windowPoint(Point{r.maxX(), r.maxY()});
  // Corners are ordered after mapping because a turn can swap them; the result is then cut to the
  // picture's whole-pixel bounds.
  const Rect pictureShown = m_picture.integral();
  const double x0 = std::max(std::floor(std::min(a.x, b.x)), pictureShown.minX());
  const double y0 = std::max(std::floor(std::min(a.y, b.y)), pictureShown.minY());
  const double x1 = std::min(std::ceil(std::max(a.x, b.x)), pictureShown.maxX());
  const double y1 = std::min(std::ceil(std::max(a.y, b.y)), pictureShown.maxY());
  if (x1 <= x0 || y1 <= y0) return {};
  return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

AffineTransform ScreenFit::screenPixelsOfWindow() const {
  // Exact quarter turns (no sine or cosine): x' = a x + c y + tx, y' = b x + d y + ty.
  const double k = 1 / m_zoom;
  const Point ex = m_turns.apply(Point{k, 0});  // where a step right in the window goes on the screen
  const Point ey = m_turns.apply(Point{0, k});
  const Point centre{m_screen.width * m_scale / 2, m_screen.height * m_scale / 2};
  const double cx = m_picture.midX();
  const double cy = m_picture.midY();
  // The translation sends the picture's centre to the screen's centre pixel.
  return AffineTransform{ex.x, ex.y, ey.x, ey.y, centre.x - ex.x * cx - ey.x * cy, centre.y - ex.y * cx - ey.y * cy};
}

Size ScreenFit::fitted(Size picture, Size area, double maxZoom) {
  const double w = std::max(1.0, picture.width);
  const double h = std::max(1.0, picture.height);
  const double zoom = std::max(0.0, std::min({area.width / w, area.height / h, maxZoom}));
  // The 1e-9 keeps a product meant to be whole, such as 299.9999999, from flooring a pixel short;
  // example 1170x2532 in 1920x1040 gives 480x1040.
  return Size{std::max(1.0, std::floor(w * zoom + 1e-9)), std::max(1.0, std::floor(h * zoom + 1e-9))};
}

}  // namespace farview::device
