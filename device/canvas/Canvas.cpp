/*
 * Wraps a cairo context as a drawing canvas. A borrowing constructor saves the caller's cairo
 * state, scales it and clips to the bounds, and the destructor unwinds all of it. An owning
 * constructor sets a base transform and destroys the context at the end. Fill and stroke colours,
 * alpha, blend mode and interpolation live in m_state, pushed and popped by saveState and
 * restoreState alongside cairo's own save and restore. Coordinates pass through finite() before
 * reaching cairo, drawing helpers keep the caller's path through withOwnPath, and each paint grows
 * a device-space box of painted pixels.
 */
#include "device/canvas/Canvas.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "device/canvas/OpaqueImageCopy.h"
#include "device/canvas/TextRenderer.h"

namespace farview::device {

namespace {

// cairo's matrix takes xx, yx, xy, yy, x0, y0, which line up with a, b, c, d, tx, ty; fromCairo
// reads them back in the same order.
cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

AffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

cairo_filter_t filterFor(Interpolation quality) {
  switch (quality) {
    case Interpolation::None:
      return CAIRO_FILTER_NEAREST;
    case Interpolation::Low:
      return CAIRO_FILTER_FAST;
    case Interpolation::Medium:
      return CAIRO_FILTER_GOOD;
    case Interpolation::High:
      return CAIRO_FILTER_BEST;
    case Interpolation::Default:
      break;
  }
  return CAIRO_FILTER_GOOD;
}

cairo_operator_t operatorFor(BlendMode mode) {
  switch (mode) {
    case BlendMode::Copy:
      return CAIRO_OPERATOR_SOURCE;
    case BlendMode::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Normal:
      break;
  }
  return CAIRO_OPERATOR_OVER;
}

// A value safe to hand to cairo: NaN and infinities would put the context into an error state.
double finite(double v) { return std::isfinite(v) ? std::clamp(v, -1e7, 1e7) : 0.0; }

}  // namespace

// Borrows a context it does not destroy: everything it changes sits inside one cairo_save that the
// destructor restores. A scale that is zero, negative or not finite becomes 1.
Canvas::Canvas(cairo_t* cairo, Size bounds, double scale)
    : m_cairo(cairo), m_bounds(bounds), m_scale(scale > 0 && std::isfinite(scale) ? scale : 1), m_owned(false) {
  cairo_save(m_cairo);
  // Without this, the caller's unfinished path would be filled by the first fill.
  cairo_new_path(m_cairo);
  cairo_scale(m_cairo, m_scale, m_scale);
  // m_base is taken after the scale, so currentTransform reports transforms relative to the scaled
  // origin, and a fresh canvas reports identity.
  cairo_get_matrix(m_cairo, &m_base);
  // The bounds are in scaled units: bounds of 100 × 50 at scale 2 clip to 200 × 100 device pixels.
  cairo_rectangle(m_cairo, 0, 0, finite(bounds.width), finite(bounds.height));
  cairo_clip(m_cairo);
  applyPaintState();
}

Canvas::Canvas(cairo_t* owned, Size bounds, const AffineTransform& base)
    : m_cairo(owned), m_bounds(bounds), m_scale(1), m_owned(true) {
  // No cairo_save: the context dies with the canvas, so there is no state to hand back.
  m_base = toCairo(base);
  cairo_set_matrix(m_cairo, &m_base);
  applyPaintState();
}

Canvas::~Canvas() {
  if (m_owned) {
    cairo_destroy(m_cairo);
    return;
  }
  // Unwinds each unmatched saveState before the constructor's own save, since cairo_restore pops
  // one level at a time.
  for (size_t i = 0; i < m_saved.size(); ++i) cairo_restore(m_cairo);
  // cairo keeps the path outside its saved state, so it is cleared explicitly before the handover.
  cairo_new_path(m_cairo);
  cairo_restore(m_cairo);
}

void Canvas::withOwnPath(const std::function<void()>& body) {
  // The caller's path is not part of what `body` draws: put it aside and back.
  cairo_path_t* path = cairo_copy_path(m_cairo);
  cairo_new_path(m_cairo);
  body();
  cairo_new_path(m_cairo);
  // The copy holds user coordinates under the matrix current at the copy; appending under that
  // same matrix puts the path back where it was.
  cairo_append_path(m_cairo, path);
  cairo_path_destroy(path);
}

std::optional<Rect> Canvas::paintedPixels() const {
  // Reports nothing while m_paintedUnknown is set; otherwise it reports the union of the boxes
  // noted so far, which may be empty.
  if (m_paintedUnknown) return std::nullopt;
  return m_painted;
}

void Canvas::notePainted(double x1, double y1, double x2, double y2) {
  double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    // All four corners are mapped, so a rotated box yields its device-space bounding box; under a
    // scale of 2, (0,0)–(5,5) becomes (0,0)–(10,10).
    cairo_user_to_device(m_cairo, &xs[i], &ys[i]);
    minX = std::min(minX, xs[i]);
    minY = std::min(minY, ys[i]);
    maxX = std::max(maxX, xs[i]);
    maxY = std::max(maxY, ys[i]);
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(m_cairo, &matrix);
  // Identity for a moment, so that the clip extents come out in device coordinates like the
  // corners.
  cairo_identity_matrix(m_cairo);
  double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
  cairo_clip_extents(m_cairo, &cx1, &cy1, &cx2, &cy2);
  cairo_set_matrix(m_cairo, &matrix);
  if (!(std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY))) {
    // Extents that are not finite fall back to the whole clip area.
    minX = cx1, minY = cy1, maxX = cx2, maxY = cy2;
  }
  const Rect box = Rect(std::max(minX, cx1), std::max(minY, cy1), std::min(maxX, cx2) - std::max(minX, cx1),
                        std::min(maxY, cy2) - std::max(minY, cy1));
  // A box wholly outside the clip adds nothing.
  if (box.width() <= 0 || box.height() <= 0) return;
  m_painted = m_painted.isEmpty() ? box.integral() : m_painted.united(box.integral());
}

// Callers run this before the drawing operation, because fill and stroke consume the path the
// extents are measured from.
void Canvas::notePaintedExtents(void (*extents)(cairo_t*, double*, double*, double*, double*)) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  extents(m_cairo, &x1, &y1, &x2, &y2);
  notePainted(x1, y1, x2, y2);
}

void Canvas::applyPaintState() {
  cairo_set_operator(m_cairo, operatorFor(m_state.blend));
  // Both constructors call this, so a context starts with m_state's blend and the winding rule
  // that fill and clip return to.
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

void Canvas::saveState() {
  cairo_save(m_cairo);
  // cairo's stack and m_saved grow together, and restoreState pops both.
  m_saved.push_back(m_state);
}

void Canvas::restoreState() {
  // Extra restores are ignored, so the constructor's own cairo_save is never popped here.
  if (m_saved.empty()) return;
  // The path is not part of the state: keep it across the restore.
  cairo_path_t* path = cairo_copy_path(m_cairo);
  cairo_matrix_t matrix;
  cairo_get_matrix(m_cairo, &matrix);
  cairo_restore(m_cairo);
  m_state = m_saved.back();
  m_saved.pop_back();
  cairo_matrix_t restored;
  cairo_get_matrix(m_cairo, &restored);
  // The copied path is in user coordinates of the pre-restore matrix. That matrix is reinstated
  // while appending, so the path lands at its old device positions, and the restored matrix is set
  // last.
  cairo_set_matrix(m_cairo, &matrix);
  cairo_new_path(m_cairo);
  cairo_append_path(m_cairo, path);
  cairo_path_destroy(path);
  cairo_set_matrix(m_cairo, &restored);
}

// Non-finite offsets become 0, and very large ones are held to ±1e7 by finite().
void Canvas::translate(double x, double y) { cairo_translate(m_cairo, finite(x), finite(y)); }

void Canvas::scaleBy(double sx, double sy) {
  // Example: scaleBy(0, 2) or scaleBy(NAN, 1) leaves the matrix as it was and only installs the
  // empty clip.
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0) {
    // A singular transform: nothing drawn until the state is restored.
    cairo_rectangle(m_cairo, 0, 0, 0, 0);
    cairo_clip(m_cairo);
    return;
  }
  cairo_scale(m_cairo, sx, sy);
}

void Canvas::rotate(double radians) { cairo_rotate(m_cairo, finite(radians)); }

void Canvas::concat(const AffineTransform& transform) {
  // Example: a = 2, b = 4, c = 1, d = 2 gives det 0, so the transform is refused like a zero
  // scale.
  const double det = transform.a * transform.d - transform.b * transform.c;
  if (!std::isfinite(det) || det == 0 || !std::isfinite(transform.tx) || !std::isfinite(transform.ty)) {
    cairo_rectangle(m_cairo, 0, 0, 0, 0);
    cairo_clip(m_cairo);
    return;
  }
  const cairo_matrix_t m = toCairo(transform);
  cairo_transform(m_cairo, &m);
}

AffineTransform Canvas::currentTransform() const {
  cairo_matrix_t m;
  cairo_get_matrix(m_cairo, &m);
  // The user transform is the current matrix with the base factored out, current × base⁻¹. On a
  // BitmapCanvas of height 100, after translate(5, 0) it reports {1, 0, 0, 1, 5, 0}.
  cairo_matrix_t baseInverse = m_base;
  cairo_matrix_invert(&baseInverse);
  cairo_matrix_t result;
  cairo_matrix_multiply(&result, &m, &baseInverse);
  return fromCairo(result);
}

void Canvas::beginPath() { cairo_new_path(m_cairo); }
void Canvas::moveTo(double x, double y) { cairo_move_to(m_cairo, finite(x), finite(y)); }

void Canvas::lineTo(double x, double y) {
  // With no current point, the line only starts the path, as a first moveTo would.
  if (!cairo_has_current_point(m_cairo)) {
    cairo_move_to(m_cairo, finite(x), finite(y));
    return;
  }
  cairo_line_to(m_cairo, finite(x), finite(y));
}

void Canvas::curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  // Without a current point, the curve starts at its first control point.
  if (!cairo_has_current_point(m_cairo)) cairo_move_to(m_cairo, finite(c1x), finite(c1y));
  cairo_curve_to(m_cairo, finite(c1x), finite(c1y), finite(c2x), finite(c2y), finite(x), finite(y));
}

void Canvas::quadCurveTo(double cx, double cy, double x, double y) {
  double x0, y0;
  if (!cairo_has_current_point(m_cairo)) cairo_move_to(m_cairo, finite(cx), finite(cy));
  cairo_get_current_point(m_cairo, &x0, &y0);
  cx = finite(cx);
  cy = finite(cy);
  x = finite(x);
  y = finite(y);
  // The quadratic becomes a cubic whose controls sit two thirds of the way from each end towards
  // the quadratic's control. From (0,0) via (3,0) to (3,3), the cubic's controls are (2,0) and
  // (3,1).
  cairo_curve_to(m_cairo, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                 y + 2.0 / 3.0 * (cy - y), x, y);
}

void Canvas::addArc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise) {
  // A negative or non-finite radius adds nothing; cairo_arc joins the arc to any current point
  // with a line.
  if (!std::isfinite(radius) || radius < 0) return;
  cx = finite(cx);
  cy = finite(cy);
  startAngle = finite(startAngle);
  endAngle = finite(endAngle);
  // Clockwise is decreasing angle in user space: cairo's negative arc, whatever the transform's flip.
  if (clockwise) {
    cairo_arc_negative(m_cairo, cx, cy, radius, startAngle, endAngle);
  } else {
    cairo_arc(m_cairo, cx, cy, radius, startAngle, endAngle);
  }
}

void Canvas::addRect(const Rect& rect) {
  cairo_rectangle(m_cairo, finite(rect.x()), finite(rect.y()), finite(rect.width()), finite(rect.height()));
}

void Canvas::addEllipse(const Rect& rect) {
  const Rect r = rect.standardized();
  // Empty rectangles are skipped, which also keeps the zero scale below from being applied.
  if (r.isEmpty()) return;
  // The scale sits inside save and restore. cairo stores path points in device space, so the
  // ellipse keeps its shape after the restore, while line width and later drawing see the old
  // matrix.
  cairo_save(m_cairo);
  cairo_translate(m_cairo, finite(r.midX()), finite(r.midY()));
  cairo_scale(m_cairo, finite(r.width()) / 2, finite(r.height()) / 2);
  // A new sub-path, so no line joins the ellipse to an earlier current point.
  cairo_new_sub_path(m_cairo);
  cairo_arc(m_cairo, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(m_cairo);
  cairo_restore(m_cairo);
}

void Canvas::addRoundedRect(const Rect& rect, double radius) {
  const Rect r = rect.standardized();
  if (r.isEmpty() || !std::isfinite(radius)) return;
  // Example: 100 × 40 with radius 30 clamps to 20, half the shorter side, so the short sides
  // become full half circles.
  radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  cairo_new_sub_path(m_cairo);
  // Four quarter arcs, one per corner, by increasing angle; the line cairo_arc draws from the
  // previous arc's end forms each straight side.
  addArc(r.maxX() - radius, r.minY() + radius, radius, -M_PI / 2, 0, false);
  addArc(r.maxX() - radius, r.maxY() - radius, radius, 0, M_PI / 2, false);
  addArc(r.minX() + radius, r.maxY() - radius, radius, M_PI / 2, M_PI, false);
  addArc(r.minX() + radius, r.minY() + radius, radius, M_PI, 3 * M_PI / 2, false);
  cairo_close_path(m_cairo);
}

void Canvas::closePath() {
  if (cairo_has_current_point(m_cairo)) cairo_close_path(m_cairo);
}

bool Canvas::isPathEmpty() const {
  cairo_path_t* path = cairo_copy_path(m_cairo);
  // The path counts as empty only with no elements at all, so a lone moveTo makes it non-empty.
  const bool empty = path->num_data == 0;
  cairo_path_destroy(path);
  return empty;
}

// Colours are only stored here; setSourceColor applies them when a fill or stroke runs, multiplied
// by the current alpha.
void Canvas::setFillColor(const Color& color) { m_state.fill = color; }
void Canvas::setStrokeColor(const Color& color) { m_state.stroke = color; }

void Canvas::setLineWidth(double width) {
  // A negative or non-finite width becomes 1. Width, cap and join live in cairo's own state, so
  // saveState and restoreState cover them through cairo_save and cairo_restore.
  cairo_set_line_width(m_cairo, std::isfinite(width) && width >= 0 ? width : 1.0);
}

void Canvas::setLineCap(LineCap cap) {
  cairo_set_line_cap(m_cairo, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                              : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                       : CAIRO_LINE_CAP_BUTT);
}

void Canvas::setLineJoin(LineJoin join) {
  cairo_set_line_join(m_cairo, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                               : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                         : CAIRO_LINE_JOIN_MITER);
}

// Borrows Color's clamping for the alpha alone; the result scales fills, strokes, gradient stops,
// images and text.
void Canvas::setAlpha(double alpha) { m_state.alpha = Color{0, 0, 0, alpha}.clamped().alpha; }
void Canvas::setInterpolation(Interpolation quality) { m_state.interpolation = quality; }

void Canvas::setBlendMode(BlendMode mode) {
  m_state.blend = mode;
  // Also set in cairo at once, since the operator lives in cairo's state and is used by every
  // later paint.
  cairo_set_operator(m_cairo, operatorFor(mode));
}

void Canvas::setSourceColor(const Color& color) {
  const Color c = color.clamped();
  // Example: colour alpha 0.5 under canvas alpha 0.4 paints at 0.2.
  cairo_set_source_rgba(m_cairo, c.red, c.green, c.blue, c.alpha * m_state.alpha);
}

void Canvas::fillPath(FillRule rule) {
  setSourceColor(m_state.fill);
  cairo_set_fill_rule(m_cairo, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Extents are taken before cairo_fill, which consumes the path.
  notePaintedExtents(cairo_fill_extents);
  cairo_fill(m_cairo);
  // Leaves cairo on the winding rule that applyPaintState set.
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

void Canvas::strokePath() {
  setSourceColor(m_state.stroke);
  notePaintedExtents(cairo_stroke_extents);
  cairo_stroke(m_cairo);
}

void Canvas::fillRect(const Rect& rect) {
  // withOwnPath keeps a path the caller is building out of this fill and restores it afterwards.
  withOwnPath([&] {
    addRect(rect);
    fillPath();
  });
}

void Canvas::strokeRect(const Rect& rect) {
  withOwnPath([&] {
    addRect(rect);
    strokePath();
  });
}

void Canvas::fillEllipse(const Rect& rect) {
  withOwnPath([&] {
    addEllipse(rect);
    fillPath();
  });
}

void Canvas::clearRect(const Rect& rect) {
  // The save and restore take the CLEAR operator back out once the rectangle is erased.
  cairo_save(m_cairo);
  cairo_new_path(m_cairo);
  addRect(rect);
  cairo_set_operator(m_cairo, CAIRO_OPERATOR_CLEAR);
  notePaintedExtents(cairo_fill_extents);
  cairo_fill(m_cairo);
  cairo_restore(m_cairo);
}

void Canvas::clip(FillRule rule) {
  cairo_set_fill_rule(m_cairo, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // cairo_clip consumes the path, so it is empty afterwards.
  cairo_clip(m_cairo);
  cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

void Canvas::clipToRect(const Rect& rect) {
  withOwnPath([&] {
    addRect(rect);
    cairo_clip(m_cairo);
  });
}

Rect Canvas::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(m_cairo, &x0, &y0, &x1, &y1);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

void Canvas::clipToMask(const Rect& rect, const ImageMaskRef& mask) {
  if (mask == nullptr) return;
  // cairo clips to paths only: the mask becomes a clip of the pixels it lets through by more than half,
  // one rectangle per run of such pixels in a row.
  cairo_surface_t* coverage = mask->surface();
  cairo_surface_flush(coverage);
  const int w = mask->pixelWidth();
  const int h = mask->pixelHeight();
  // Reads the mask as one byte per pixel at the surface's stride.
  const unsigned char* data = cairo_image_surface_get_data(coverage);
  const int stride = cairo_image_surface_get_stride(coverage);
  withOwnPath([&] {
    cairo_save(m_cairo);
    cairo_translate(m_cairo, finite(rect.x()), finite(rect.y() + rect.height()));
    // Mask row 0 lands on the rectangle's larger-y edge, and each mask pixel covers rect.width()/w
    // by rect.height()/h.
    cairo_scale(m_cairo, finite(rect.width()) / w, -finite(rect.height()) / h);
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = data + static_cast<size_t>(y) * stride;
      int x = 0;
      while (x < w) {
        while (x < w && row[x] < 128) ++x;
        const int start = x;
        while (x < w && row[x] >= 128) ++x;
        // Example: a row 0, 200, 255, 10, 130 gives one rectangle over pixels 1–2 and one over
        // pixel 4.
        if (x > start) cairo_rectangle(m_cairo, start, y, x - start, 1);
      }
    }
    // Restoring before the clip keeps the mask's shape in the path, which cairo holds in device
    // space. The clip is then installed in the caller's state and outlives this call.
    cairo_restore(m_cairo);
    cairo_clip(m_cairo);
  });
}

void Canvas::drawGradient(cairo_pattern_t* pattern, const Gradient& gradient, unsigned extension, bool radial,
                          Point start, double startRadius, Point end, double endRadius) {
  std::vector<GradientStop> stops = gradient.stops;
  // A stable sort, so stops at the same location keep their given order and make a hard edge.
  std::stable_sort(stops.begin(), stops.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
  for (const GradientStop& stop : stops) {
    const Color c = stop.color.clamped();
    cairo_pattern_add_color_stop_rgba(pattern, std::clamp(finite(stop.location), 0.0, 1.0), c.red, c.green, c.blue,
                                      c.alpha * m_state.alpha);
  }
  const bool before = (extension & GradientExtendsBeforeStart) != 0;
  const bool after = (extension & GradientExtendsAfterEnd) != 0;
  withOwnPath([&] {
    cairo_save(m_cairo);
    if (!before && !after) {
      // With neither flag set, nothing is painted outside the gradient's span.
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    } else {
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      if (before != after) {
        // One side only: pad both, then cut away the side that must stay empty.
        if (!radial) {
          const double dx = end.x - start.x;
          const double dy = end.y - start.y;
          const double length = std::hypot(dx, dy);
          // A zero-length axis gets no clip, so both sides stay padded.
          if (length > 0) {
            const double ux = dx / length, uy = dy / length;
            const double far = 1e6;
            // The half-plane beyond the line through `from`, on the side `sign` along the axis.
            const Point from = before ? end : start;
            const double sign = before ? -1 : 1;
            const double px = -uy * far, py = ux * far;
            cairo_move_to(m_cairo, from.x + px, from.y + py);
            cairo_line_to(m_cairo, from.x - px, from.y - py);
            // Example: start (0,0), end (100,0), after only: from is the start and sign is +1, so
            // the clip keeps x ≥ 0 up to 1e6 and the area before the start stays empty.
            cairo_line_to(m_cairo, from.x - px + sign * ux * far, from.y - py + sign * uy * far);
            cairo_line_to(m_cairo, from.x + px + sign * ux * far, from.y + py + sign * uy * far);
            cairo_close_path(m_cairo);
            cairo_clip(m_cairo);
          }
        } else if (after && startRadius > 0) {
          // Not before the start circle: outside it only.
          cairo_rectangle(m_cairo, -1e6, -1e6, 2e6, 2e6);
          cairo_new_sub_path(m_cairo);
          cairo_arc(m_cairo, start.x, start.y, startRadius, 0, 2 * M_PI);
          // The even-odd rule makes the circle a hole in the huge rectangle.
          cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_EVEN_ODD);
          cairo_clip(m_cairo);
          cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
        } else if (before) {
          // Not after the end circle: inside it only.
          cairo_arc(m_cairo, end.x, end.y, std::max(endRadius, 0.0), 0, 2 * M_PI);
          cairo_clip(m_cairo);
        }
      }
    }
    cairo_set_source(m_cairo, pattern);
    // cairo_paint covers the whole clip, so the clip extents are what gets painted.
    notePaintedExtents(cairo_clip_extents);
    cairo_paint(m_cairo);
    // The restore removes the one-sided clip and the gradient source from the caller's state.
    cairo_restore(m_cairo);
  });
}

void Canvas::drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned extension) {
  if (gradient.stops.empty()) return;
  start = {finite(start.x), finite(start.y)};
  end = {finite(end.x), finite(end.y)};
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  drawGradient(pattern, gradient, extension, false, start, 0, end, 0);
  cairo_pattern_destroy(pattern);
}

void Canvas::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                                double endRadius, unsigned extension) {
  if (gradient.stops.empty()) return;
  startCenter = {finite(startCenter.x), finite(startCenter.y)};
  endCenter = {finite(endCenter.x), finite(endCenter.y)};
  startRadius = std::max(0.0, finite(startRadius));
  endRadius = std::max(0.0, finite(endRadius));
  cairo_pattern_t* pattern =
      cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
  drawGradient(pattern, gradient, extension, true, startCenter, startRadius, endCenter, endRadius);
  cairo_pattern_destroy(pattern);
}

void Canvas::drawImage(const Rect& rect, const ImageRef& image) {
  if (image == nullptr || rect.isEmpty()) return;
  const int w = image->pixelWidth();
  const int h = image->pixelHeight();
  withOwnPath([&] {
    cairo_save(m_cairo);
    // Row 0 on the rectangle's larger-y edge: flip the image's rows into the rectangle.
    cairo_translate(m_cairo, finite(rect.x()), finite(rect.y() + rect.height()));
    // Example: an image of 400 × 200 drawn into rect (0, 0, 200, 100) moves to y 100 and scales by
    // 0.5 and −0.5, so pixel row 0 lands along y 100.
    cairo_scale(m_cairo, finite(rect.width()) / w, -finite(rect.height()) / h);
    // Noted in image pixel space under the current matrix, which notePainted maps to device space.
    notePainted(0, 0, w, h);
    // A video frame painted as it is: one scaled copy of its pixels where that can be had.
    if (image->layout() == Image::Layout::Bgrx && m_state.alpha >= 1 &&
        (m_state.blend == BlendMode::Normal || m_state.blend == BlendMode::Copy)) {
      cairo_matrix_t imageToDevice;
      cairo_get_matrix(m_cairo, &imageToDevice);
      const CopyFilter filter = m_state.interpolation == Interpolation::None ? CopyFilter::Nearest : CopyFilter::Box;
      // When copyOpaqueImage returns false, the general path below paints the image instead.
      if (copyOpaqueImage(m_cairo, *image, imageToDevice, filter)) {
        cairo_restore(m_cairo);
        return;
      }
    }
    cairo_rectangle(m_cairo, 0, 0, w, h);
    // PAD keeps edge pixels from fading under filtering, and this clip stops the padding from
    // spreading past the image.
    cairo_clip(m_cairo);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface());
    cairo_pattern_set_filter(pattern, filterFor(m_state.interpolation));
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The group paints black, then white through the grey coverage, so each sample's value becomes
    // its grey level; the group then serves as the source.
    if (image->layout() == Image::Layout::Grey) {
      // Grey samples live in an A8 surface: paint them as grey, fully opaque.
      cairo_push_group(m_cairo);
      cairo_set_operator(m_cairo, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(m_cairo, 0, 0, 0, 1);
      cairo_paint(m_cairo);
      cairo_set_operator(m_cairo, CAIRO_OPERATOR_OVER);
      cairo_set_source_rgba(m_cairo, 1, 1, 1, 1);
      cairo_mask(m_cairo, pattern);
      cairo_pop_group_to_source(m_cairo);
    } else {
      cairo_set_source(m_cairo, pattern);
    }
    cairo_paint_with_alpha(m_cairo, m_state.alpha);
    cairo_pattern_destroy(pattern);
    cairo_restore(m_cairo);
  });
}

void Canvas::drawImageUpright(const Rect& rect, const ImageRef& image) {
  if (image == nullptr || rect.isEmpty()) return;
  // Into a unit square whose y runs up (so that drawImage shows the stored top at the top), turned by
  // the orientation.
  const Rect r = rect.standardized();
  AffineTransform t;  // maps the unit square (y up, image space upright) into the rectangle
  switch (image->orientation()) {
    case Image::Orientation::Up:
      // Up maps (x, y) to (x, 1 − y); together with drawImage's row flip, the stored top row
      // appears at the top of the rectangle.
      t = {1, 0, 0, -1, 0, 1};
      break;
    case Image::Orientation::Down:
      t = {-1, 0, 0, 1, 1, 0};
      break;
    case Image::Orientation::Left:  // stored top row shown along the left edge
      t = {0, -1, -1, 0, 1, 1};
      break;
    case Image::Orientation::Right:  // stored top row shown along the right edge
      t = {0, 1, 1, 0, 0, 0};
      break;
    case Image::Orientation::UpMirrored:
      t = {-1, 0, 0, -1, 1, 1};
      break;
    case Image::Orientation::DownMirrored:
      t = {1, 0, 0, 1, 0, 0};
      break;
    case Image::Orientation::LeftMirrored:
      t = {0, 1, -1, 0, 1, 0};
      break;
    case Image::Orientation::RightMirrored:
      t = {0, -1, 1, 0, 0, 1};
      break;
  }
  // saveState and restoreState make the translation, scale and orientation temporary, leaving the
  // caller's transform unchanged.
  saveState();
  translate(r.x(), r.y());
  scaleBy(r.width(), r.height());
  concat(t);
  drawImage(Rect(0, 0, 1, 1), image);
  restoreState();
}

void Canvas::drawText(const std::string& utf8, const Rect& box, const TextStyle& style) {
  if (utf8.empty() || box.isEmpty()) return;
  withOwnPath([&] {
    cairo_save(m_cairo);
    const Rect r = box.standardized();
    cairo_rectangle(m_cairo, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cairo);
    // The painted area is recorded as the whole clipped box, since the extents of the text itself
    // are not measured here.
    notePaintedExtents(cairo_clip_extents);
    const Color c = style.color.clamped();
    // The text colour comes from the style, not the fill colour, and is scaled by the canvas
    // alpha.
    cairo_set_source_rgba(m_cairo, c.red, c.green, c.blue, c.alpha * m_state.alpha);
    renderText(m_cairo, utf8, r, style);
    cairo_restore(m_cairo);
  });
}

}  // namespace farview::device
