/*
 * Draws the view tree with cairo. Through the application's display handler, display paints each
 * drawing view into its own pixel store and keeps a short history of the pixels each display
 * changed, which drawnSince sums. composite walks the window tree, painting each layer under its
 * view's transform, clip and opacity, and starts at the topmost opaque view covering every region.
 * OpenGL pictures are copied into cairo surfaces and versioned by content; render and snapshot
 * turn the whole screen to the interface orientation.
 */
#include "device/ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "device/canvas/BitmapCanvas.h"
#include "device/canvas/Canvas.h"
#include "device/canvas/Image.h"
#include "device/gl/GlContext.h"
#include "device/ui/Application.h"
#include "device/ui/GlPicture.h"
#include "device/ui/UiThread.h"
#include "device/ui/View.h"
#include "device/ui/Window.h"

namespace farview::device {
namespace {

// A NaN or infinite component becomes 0 rather than reaching cairo.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

void setColor(cairo_t* cr, const Color& c, double alpha = 1) {
  cairo_set_source_rgba(cr, clamp01(c.red), clamp01(c.green), clamp01(c.blue), clamp01(c.alpha) * alpha);
}

// The radius is capped at half the shorter side, so a 100 x 40 rectangle asked for radius 30 gets
// 20; a radius of 0 or less gives a plain rectangle. The new sub-path keeps the first arc from
// joining a point already on the path.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  radius = std::min({radius, r.width() / 2, r.height() / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    return;
  }
  const double pi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -pi / 2, 0);
  cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
  cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, pi / 2, pi);
  cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

}  // namespace

// The handler captures this, so the destructor clears it before the stores are freed.
Screen::Screen(Application& application) : m_application(application) {
  FARVIEW_UI_THREAD();
  m_application.setDisplayHandler([this](View& view) { display(view); });
}

Screen::~Screen() {
  m_application.setDisplayHandler(nullptr);
  for (auto& [key, backing] : m_backings) cairo_surface_destroy(backing.surface);
  for (auto& [key, shown] : m_glPictures) release(shown);
}

// Stores are keyed by view address; an expired weak view means that view is gone, and its surfaces
// are freed here.
void Screen::forgetDeadBackings() {
  for (auto it = m_backings.begin(); it != m_backings.end();) {
    if (it->second.view.expired()) {
      cairo_surface_destroy(it->second.surface);
      it = m_backings.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = m_glPictures.begin(); it != m_glPictures.end();) {
    if (it->second.view.expired()) {
      release(it->second);
      it = m_glPictures.erase(it);
    } else {
      ++it;
    }
  }
}

void Screen::release(GlShown& shown) {
  if (shown.surface) cairo_surface_destroy(shown.surface);
  if (shown.spare) cairo_surface_destroy(shown.spare);
  shown.surface = shown.spare = nullptr;
}

// Returns the view's current OpenGL picture as a cairo surface, or null when there is no context
// or no usable picture. Two surfaces alternate: each new frame is written into the spare, compared
// byte for byte with the shown one, and then they swap. version rises only when the pixels differ
// or a shown picture disappears.
cairo_surface_t* Screen::glPicture(View& view) {
  GlContext* context = view.layer().glContext();
  if (!context) return nullptr;
  GlShown& shown = m_glPictures[&view];
  if (shown.view.lock().get() != &view) {
    // A new view at this address.
    release(shown);
    shown = GlShown{};
    shown.view = view.self();
  }
  // A context keeps its picture while its present count and its size stay.
  if (shown.context == context && shown.picture == context->presentCount() && shown.width == context->width() &&
      shown.height == context->height()) {
    return shown.surface;
  }
  shown.context = context;
  shown.picture = context->presentCount();
  shown.width = context->width();
  shown.height = context->height();
  const RgbaImage* picture = currentGlPicture(*context);
  // A picture whose buffer is not exactly width x height x 4 bytes is treated as no picture, so
  // writeArgb32 never gets a mismatched buffer.
  if (!picture || picture->width <= 0 || picture->height <= 0 ||
      picture->pixels.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) {
    if (shown.surface) ++shown.version;
    release(shown);  // nothing shown
    return nullptr;
  }
  // Into the spare surface, then compared with the picture before.
  cairo_surface_t* next = shown.spare;
  // The spare is reused only when its size matches; otherwise it is replaced by a new ARGB32
  // surface of the picture's size.
  if (!next || cairo_image_surface_get_width(next) != picture->width ||
      cairo_image_surface_get_height(next) != picture->height) {
    if (next) cairo_surface_destroy(next);
    next = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height);
  }
  // Cairo needs a flush before its image memory is written directly and a mark_dirty afterwards.
  cairo_surface_flush(next);
  writeArgb32(*picture, cairo_image_surface_get_data(next), cairo_image_surface_get_stride(next));
  cairo_surface_mark_dirty(next);
  // Both surfaces are ARGB32 of the same width, so they share a stride, and stride x height spans
  // each whole buffer.
  const bool same = shown.surface && cairo_image_surface_get_width(shown.surface) == picture->width &&
                    cairo_image_surface_get_height(shown.surface) == picture->height &&
                    std::memcmp(cairo_image_surface_get_data(shown.surface), cairo_image_surface_get_data(next),
                                static_cast<std::size_t>(cairo_image_surface_get_stride(next)) * picture->height) == 0;
  if (!same) ++shown.version;
  shown.spare = shown.surface;
  shown.surface = next;
  return shown.surface;
}

// The picture is refreshed first, so the number reflects the latest present; a view without a
// context reads 0.
std::uint64_t Screen::glPictureVersion(View& view) {
  FARVIEW_UI_THREAD();
  if (!view.layer().glContext()) return 0;
  glPicture(view);
  return m_glPictures[&view].version;
}

// Example: a view 100.4 points wide at scale 2 needs ceil(200.8) = 201 pixels. A view that does
// not draw, is empty, or exceeds 16,384 pixels a side is displayed without a canvas, and that
// display records no painted area.
void Screen::display(View& view) {
  if (!view.drawsContent()) {
    view.displayIfNeeded(nullptr);
    return;
  }
  const double scale = m_application.screenScale();
  const Size size = view.bounds().size;
  const int width = std::max(0, static_cast<int>(std::ceil(size.width * scale)));
  const int height = std::max(0, static_cast<int>(std::ceil(size.height * scale)));
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    view.displayIfNeeded(nullptr);
    return;
  }
  // The stores of views that are gone go before a new one comes: views come and go with the screens a
  // person opens and closes, and their stores must not pile up until the next snapshot.
  if (m_backings.find(&view) == m_backings.end()) forgetDeadBackings();
  Backing& backing = m_backings[&view];
  // An opaque view's store has no alpha: what it leaves undrawn is black, and it hides what is below.
  const cairo_format_t format = view.isOpaque() ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  bool fresh = false;
  if (backing.view.lock().get() != &view || backing.width != width || backing.height != height ||
      cairo_image_surface_get_format(backing.surface) != format) {
    // A new view at this address, a resized one, or one that changed its opacity: a fresh store.
    if (backing.surface) cairo_surface_destroy(backing.surface);
    backing.view = view.self();
    backing.surface = cairo_image_surface_create(format, width, height);
    backing.width = width;
    backing.height = height;
    backing.painted.clear();
    fresh = true;
  }
  // Painting with CLEAR over the whole store starts the view from transparent pixels, or from
  // black in an RGB24 store.
  cairo_t* cr = cairo_create(backing.surface);
  if (view.clearsBeforeDrawing()) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // Comparing the display count before and after tells whether the view actually displayed; a
  // painted area is recorded only then.
  const std::uint64_t displays = view.displayCount();
  std::optional<Rect> painted;
  {
    Canvas canvas(cr, size, scale);
    view.displayIfNeeded(&canvas);
    painted = canvas.paintedPixels();
  }
  cairo_destroy(cr);
  cairo_surface_flush(backing.surface);
  if (view.displayCount() != displays) {
    // What this display changed of the store: all of a fresh or cleared one.
    if (fresh || view.clearsBeforeDrawing() || !painted) painted = Rect(0, 0, width, height);
    backing.painted.emplace_back(view.displayCount(), *painted);
    // The history is capped at kPaintedKept entries, the oldest dropped first, so a `since` older
    // than what is kept fails the count check in drawnSince.
    if (backing.painted.size() > kPaintedKept) backing.painted.pop_front();
  }
}

// Unions the pixel areas of every display after `since` and converts them to bounds coordinates.
// Example: since 5, now 8 and entries for displays 6, 7 and 8 give seen 3 = 8 - 5; with any entry
// missing the result is none. now equal to since gives an empty rect, meaning nothing changed.
std::optional<Rect> Screen::drawnSince(const View& view, std::uint64_t since) const {
  const auto it = m_backings.find(&view);
  if (it == m_backings.end() || it->second.view.lock().get() != &view) return std::nullopt;
  const Backing& backing = it->second;
  const std::uint64_t now = view.displayCount();
  if (now < since) return std::nullopt;
  Rect pixels;
  std::uint64_t seen = 0;
  for (const auto& [display, area] : backing.painted) {
    if (display <= since) continue;
    pixels = pixels.isEmpty() ? area : (area.isEmpty() ? pixels : pixels.united(area));
    ++seen;
  }
  // Every display since then must be known (one drawn without a store is not).
  if (seen != now - since) return std::nullopt;
  if (pixels.isEmpty()) return Rect();
  const Rect b = view.bounds();
  // This converts pixels to points: a 100-point-wide view with a 201-pixel store scales x by 100 /
  // 201.
  const double sx = b.width() / backing.width, sy = b.height() / backing.height;
  return Rect(b.x() + pixels.x() * sx, b.y() + pixels.y() * sy, pixels.width() * sx, pixels.height() * sy);
}

// Paints one view's own layer in bounds coordinates. The shadow comes first. Then, clipped to the
// rounded bounds, come the background, gradients, pixel store and OpenGL picture. The border comes
// last, once the clip is lifted.
void Screen::drawLayer(cairo_t* cr, View& view) {
  const Layer& layer = view.layer();
  const Rect area(view.bounds().origin, view.bounds().size);
  // Shadow: the layer's shape, offset and softened by a few widening passes.
  if (layer.shadowOpacity > 0 && (view.backgroundColor() || layer.borderWidth > 0)) {
    const Color shadow = layer.shadowColor.value_or(Color::black());
    const int passes = 3;
    // The largest pass comes first, each at a quarter of the shadow opacity, so the overlaps
    // darken toward the middle. A radius of 6 grows the shape by 6, 4 and 2, and at opacity 1 the
    // innermost part reaches about 1 - 0.75^3 = 0.58.
    for (int i = passes; i >= 1; --i) {
      const double grow = layer.shadowRadius * i / passes;
      roundedRect(cr, Rect(area.x() + layer.shadowOffset.width - grow, area.y() + layer.shadowOffset.height - grow,
                           area.width() + 2 * grow, area.height() + 2 * grow),
                  layer.cornerRadius + grow);
      setColor(cr, shadow, clamp01(layer.shadowOpacity) / (passes + 1));
      cairo_fill(cr);
    }
  }
  cairo_save(cr);
  roundedRect(cr, area, layer.cornerRadius);
  cairo_clip(cr);
  if (const auto& bg = view.backgroundColor()) {
    setColor(cr, *bg);
    cairo_paint(cr);
  }
  for (const GradientLayer& g : layer.gradients()) {
    if (g.colors.empty()) continue;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, g.frame.minY(), 0, g.frame.maxY());
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
      // Stops without a location are spread evenly: three colours give 0, 0.5 and 1, and a single
      // colour gives 0. The gradient runs from the top to the bottom of its frame and pads beyond
      // it.
      const double at = i < g.locations.size() ? g.locations[i]
                                               : (g.colors.size() == 1 ? 0.0 : static_cast<double>(i) / (g.colors.size() - 1));
      const Color& c = g.colors[i];
      cairo_pattern_add_color_stop_rgba(pattern, clamp01(at), clamp01(c.red), clamp01(c.green), clamp01(c.blue), clamp01(c.alpha));
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, g.frame.x(), g.frame.y(), g.frame.width(), g.frame.height());
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
  }
  auto it = m_backings.find(&view);
  if (it != m_backings.end() && it->second.view.lock().get() == &view && it->second.surface) {
    cairo_save(cr);
    cairo_translate(cr, area.x(), area.y());
    // The store is in pixels, so it is scaled to fill the bounds exactly.
    cairo_scale(cr, area.width() / it->second.width, area.height() / it->second.height);
    cairo_set_source_surface(cr, it->second.surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  if (layer.kind() == Layer::Kind::OpenGl && layer.glContext()) {
    if (cairo_surface_t* picture = glPicture(view)) {
      cairo_save(cr);
      cairo_translate(cr, area.x(), area.y());
      cairo_scale(cr, area.width() / cairo_image_surface_get_width(picture),
                  area.height() / cairo_image_surface_get_height(picture));
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
  if (layer.borderWidth > 0) {
    const double w = layer.borderWidth;
    // The path is inset by half the width so the stroke, centred on it, lies wholly inside the
    // bounds; the corner radius shrinks to match.
    roundedRect(cr, area.insetBy(w / 2, w / 2), std::max(0.0, layer.cornerRadius - w / 2));
    setColor(cr, layer.borderColor);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
  }
}

// Maps bounds coordinates into the superview's: the middle of the bounds goes to center, turned by
// the view's quarter turns. For bounds (0, 0, 100, 50) and center (200, 300), the point (50, 25)
// lands on (200, 300). A view without a superview leaves the matrix unchanged.
void Screen::applyViewTransform(cairo_matrix_t* matrix, const View& view) {
  if (!view.superview()) return;
  const Rect b = view.bounds();
  cairo_matrix_translate(matrix, view.center().x, view.center().y);
  cairo_matrix_rotate(matrix, view.rotation().turns * std::numbers::pi / 2);
  cairo_matrix_translate(matrix, -b.width() / 2 - b.x(), -b.height() / 2 - b.y());
}

namespace {

// The device rectangle of `r` under `m` when `m` keeps rectangles upright (quarter turns, scales and
// moves); none otherwise.
std::optional<Rect> uprightDeviceRect(const cairo_matrix_t& m, const Rect& r) {
  constexpr double kTiny = 1e-9;
  const bool straight = std::fabs(m.xy) < kTiny && std::fabs(m.yx) < kTiny;
  const bool turned = std::fabs(m.xx) < kTiny && std::fabs(m.yy) < kTiny;
  if (!straight && !turned) return std::nullopt;
  double x1 = r.minX(), y1 = r.minY(), x2 = r.maxX(), y2 = r.maxY();
  cairo_matrix_transform_point(&m, &x1, &y1);
  cairo_matrix_transform_point(&m, &x2, &y2);
  return Rect(std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
}

// Whether `inner` lies within `outer`, edges allowed to meet (a hair's tolerance for rounding).
bool within(const Rect& inner, const Rect& outer) {
  constexpr double kHair = 1e-6;
  return inner.minX() >= outer.minX() - kHair && inner.maxX() <= outer.maxX() + kHair &&
         inner.minY() >= outer.minY() - kHair && inner.maxY() <= outer.maxY() + kHair;
}

bool wholePixels(const Rect& r) {
  constexpr double kHair = 1e-6;
  for (double v : {r.minX(), r.minY(), r.maxX(), r.maxY()}) {
    if (std::fabs(v - std::round(v)) > kHair) return false;
  }
  return true;
}

}  // namespace

// Searches depth first in painting order, so a later covering view overwrites an earlier one.
// found ends as the topmost view that is opaque over every pixel rect and whose inherited clip
// contains them. Only upright areas with square corners are tested.
void Screen::findCovering(const View& view, const cairo_matrix_t& parent, const std::optional<Rect>& clip,
                          const std::vector<Rect>& pixels, const View** found) const {
  // Only views painted straight onto the screen qualify: a view with group opacity (and all inside it)
  // is blended with what is below.
  if (view.isHidden() || view.alpha() < 1) return;
  cairo_matrix_t m = parent;
  applyViewTransform(&m, view);
  const Layer& layer = view.layer();
  const Rect b = view.bounds();
  const std::optional<Rect> area = uprightDeviceRect(m, Rect(b.origin, b.size));
  if (area && layer.cornerRadius <= 0) {
    bool opaque = false;
    if (const auto& bg = view.backgroundColor(); bg && clamp01(bg->alpha) >= 1) {
      // The background fills the whole pixels inside the area.
      opaque = true;
    } else if (view.isOpaque() && wholePixels(*area)) {
      // An opaque store laid pixel for pixel on the area.
      const auto it = m_backings.find(&view);
      // Under a quarter turn xx is zero and the store's width lies along the device height, so the
      // size comparison swaps width and height.
      opaque = it != m_backings.end() && it->second.view.lock().get() == &view && it->second.surface &&
               cairo_image_surface_get_format(it->second.surface) == CAIRO_FORMAT_RGB24 &&
               std::lround(area->width()) == (std::fabs(m.xx) > 0 ? it->second.width : it->second.height) &&
               std::lround(area->height()) == (std::fabs(m.xx) > 0 ? it->second.height : it->second.width);
    }
    bool covers = opaque;
    for (const Rect& p : pixels) {
      if (!covers) break;
      covers = within(p, *area) && (!clip || within(p, *clip));
    }
    if (covers) *found = &view;
  }
  // When this view clips, its subviews are tested against the narrowed clip; otherwise a subview
  // reaching outside the bounds can still cover.
  std::optional<Rect> inner = clip;
  if (view.clipsToBounds() || layer.masksToBounds) {
    // A clip with round corners or turned askew: nothing inside can be shown to cover.
    if (!area || (layer.masksToBounds && layer.cornerRadius > 0)) return;
    inner = clip ? clip->intersection(*area) : *area;
  }
  for (const auto& sub : view.subviews()) findCovering(*sub, m, inner, pixels, found);
}

// Starting from a pure screen-scale matrix puts view areas in the same device pixels that
// composite uses for its regions.
const View* Screen::coveringView(const std::vector<Rect>& pixels) const {
  const View* found = nullptr;
  cairo_matrix_t m;
  const double scale = m_application.screenScale();
  cairo_matrix_init_scale(&m, scale, scale);
  findCovering(m_application.window(), m, std::nullopt, pixels, &found);
  return found;
}

// While m_skipUntil is set, views that are not its ancestors are skipped entirely, and ancestors
// only set up transforms and clips. Reaching the covering view clears it, so that view and
// everything painted after it are drawn normally.
void Screen::drawView(cairo_t* cr, View& view) {
  if (view.isHidden() || view.alpha() <= 0) return;
  bool paintsLayer = true;
  if (m_skipUntil) {
    // Before the covering view: only its ancestors matter (for their places and clips), and their own
    // paint is hidden below it.
    if (&view == m_skipUntil) {
      m_skipUntil = nullptr;
    } else {
      const View* up = m_skipUntil->superview();
      while (up && up != &view) up = up->superview();
      if (!up) return;
      paintsLayer = false;
    }
  }
  cairo_save(cr);
  const Rect b = view.bounds();
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  applyViewTransform(&matrix, view);
  cairo_set_matrix(cr, &matrix);
  // What this view may paint (its bounds and its shadow) against what is being composited: a view
  // wholly outside draws nothing (its OpenGL picture is not read), and when it clips, neither do its
  // subviews.
  const Layer& layer = view.layer();
  // This gives a generous margin for the shadow: its radius plus both offsets.
  const double shadow = layer.shadowOpacity > 0 ? layer.shadowRadius + std::fabs(layer.shadowOffset.width) +
                                                      std::fabs(layer.shadowOffset.height)
                                                : 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const bool meetsClip = b.x() - shadow < x2 && b.maxX() + shadow > x1 && b.y() - shadow < y2 &&
                         b.maxY() + shadow > y1;
  const bool clips = view.clipsToBounds() || layer.masksToBounds;
  // A view outside the clip that does not clip still walks its subviews, which may reach past its
  // bounds into the clip.
  if (!meetsClip && clips) {
    cairo_restore(cr);
    return;
  }
  const bool group = view.alpha() < 1;
  // A view below full opacity is drawn into a group together with its subviews and blended once at
  // its alpha, so overlapping children do not show through each other.
  if (group) cairo_push_group(cr);
  if (meetsClip && paintsLayer) drawLayer(cr, view);
  if (clips) {
    // The clip comes after the layer so the view's own shadow is not cut by it; only the subviews
    // are.
    roundedRect(cr, Rect(b.origin, b.size), layer.masksToBounds ? layer.cornerRadius : 0);
    cairo_clip(cr);
  }
  for (auto& sub : view.subviews()) drawView(cr, *sub);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, view.alpha());
  }
  cairo_restore(cr);
}

void Screen::drawStatusBar(cairo_t* cr) {
  const Rect bar = m_application.statusBarFrame();
  cairo_rectangle(cr, bar.x(), bar.y(), bar.width(), bar.height());
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_fill(cr);
}

RgbaImage Screen::render() {
  FARVIEW_UI_THREAD();
  // The display pass runs first so that every store holds the current drawing.
  m_application.runDisplayPass();
  const double scale = m_application.screenScale();
  const Rect screen = m_application.screenBounds();
  BitmapCanvas bitmap(static_cast<int>(std::lround(screen.width() * scale)),
                      static_cast<int>(std::lround(screen.height() * scale)));
  composite(bitmap.cairo(), {screen});
  return bitmap.toRgba();
}

void Screen::compositeInto(cairo_surface_t* target, const std::vector<Rect>& regions) {
  FARVIEW_UI_THREAD();
  cairo_t* cr = cairo_create(target);
  composite(cr, regions);
  cairo_destroy(cr);
  // The flush lets reads of the target's memory see the drawing.
  cairo_surface_flush(target);
}

// Each composite first frees the stores of views that are gone, then clips to the regions in
// device pixels.
void Screen::composite(cairo_t* cr, const std::vector<Rect>& regions) {
  forgetDeadBackings();
  const double scale = m_application.screenScale();
  cairo_save(cr);
  cairo_identity_matrix(cr);  // device space: memory row 0 at the top, y down
  // Whole pixels only, so that a region composited alone gives the pixels a whole screen would.
  std::vector<Rect> pixels;
  for (const Rect& region : regions) {
    pixels.push_back(Rect(region.x() * scale, region.y() * scale, region.width() * scale, region.height() * scale)
                         .standardized()
                         .integral());
    cairo_rectangle(cr, pixels.back().x(), pixels.back().y(), pixels.back().width(), pixels.back().height());
  }
  cairo_clip(cr);
  // Below a view that covers all the regions nothing shows: painting starts with it.
  m_skipUntil = coveringView(pixels);
  // The target is painted black only when no view covers the regions; SOURCE replaces its pixels
  // instead of blending over them.
  if (!m_skipUntil) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, scale, scale);
  drawView(cr, m_application.window());
  // Reset after the walk so no later drawView starts out skipping.
  m_skipUntil = nullptr;
  // The status bar is filled last, over the views.
  drawStatusBar(cr);
  cairo_restore(cr);
}

// Turns the portrait render about its centre by the interface orientation's quarter turns: a 768 x
// 1024 render with an axis-swapping turn becomes 1024 x 768. Nearest filtering copies the pixels
// exactly at quarter turns.
RgbaImage Screen::renderInInterfaceOrientation() {
  const RgbaImage portrait = render();
  const QuarterTurns turns = turnsFor(m_application.statusBarOrientation());
  if (turns.turns == 0) return portrait;
  ImageRef source = Image::fromRgba(portrait);
  const int width = turns.swapsAxes() ? portrait.height : portrait.width;
  const int height = turns.swapsAxes() ? portrait.width : portrait.height;
  BitmapCanvas bitmap(width, height);
  cairo_t* cr = bitmap.cairo();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, width / 2.0, height / 2.0);
  cairo_rotate(cr, -turns.turns * std::numbers::pi / 2);
  cairo_translate(cr, -portrait.width / 2.0, -portrait.height / 2.0);
  if (source) {
    cairo_set_source_surface(cr, source->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  }
  cairo_restore(cr);
  return bitmap.toRgba();
}

bool Screen::snapshot(const std::string& path, std::string* error) {
  return savePng(renderInInterfaceOrientation(), path, error);
}

}  // namespace farview::device
