#pragma once
// A drawing context over cairo, in the manner of the phone's 2-D drawing API: a graphics state (saved and
// restored), a current transform, a current path, fill and stroke, clipping, gradients, images and text.
// Two kinds:
// - a view canvas (this class, made over a cairo context): what a view's draw callback gets. Origin at
//   the top-left of the view's bounds, y downwards, lengths in points scaled to pixels by the screen
//   scale, everything clipped to the bounds.
// - a bitmap canvas (BitmapCanvas): pixels in memory, origin bottom-left, y upwards.
// Rules kept from the platform:
// - an arc's clockwise flag means decreasing angle in user space, whatever the flip of the transform;
// - fill uses non-zero winding, `fillPath(FillRule::EvenOdd)` and `clip(FillRule::EvenOdd)` even-odd;
// - colours are clamped to 0..1 when they paint;
// - `drawImage` puts the image's memory row 0 on the rectangle's larger-y edge (upright in a bitmap
//   canvas, upside down in a view canvas); `drawImageUpright` shows it as a person sees it;
// - drawing a null image or a null gradient draws nothing.
// The path is not part of the graphics state; fill, stroke and clip consume it.
// The canvas keeps the box of the target's pixels that its painting may have changed (paintedPixels),
// so that a screen that keeps a view's drawing shows again only that part.
// Threads: one thread at a time (the main thread for view canvases); no locks.

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/canvas/Color.h"
#include "device/canvas/Geometry.h"
#include "device/canvas/Gradient.h"
#include "device/canvas/Image.h"
#include "device/canvas/TextStyle.h"

namespace farview::device {

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class Interpolation { Default, None, Low, Medium, High };
enum class BlendMode { Normal, Copy, Clear, Multiply };

class Canvas {
 public:
  // A view canvas over `cairo`, whose current transform maps the view's top-left origin in pixels (or in
  // any unit that `scale` turns points into): the canvas scales by `scale` and clips to (0, 0, bounds).
  // The context's state is saved here and restored by the destructor; the context must outlive the
  // canvas.
  Canvas(cairo_t* cairo, Size bounds, double scale);
  virtual ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  Size bounds() const { return m_bounds; }
  double scale() const { return m_scale; }
  // The context itself: what is painted through it directly is not known to the canvas, so from then
  // on paintedPixels knows nothing.
  cairo_t* cairo() const {
    m_paintedUnknown = true;
    return m_cairo;
  }
  // The box, in the context's device pixels (whole ones), of all that the painting so far may have
  // changed: empty when nothing was painted; none when it is not known.
  std::optional<Rect> paintedPixels() const;

  // Graphics state: transform, clip, colours, line style, alpha, interpolation, blend mode.
  void saveState();
  void restoreState();  // an unmatched restore does nothing

  // Transforms applied before the current one (drawn coordinates are transformed by them first).
  void translate(double x, double y);
  void scaleBy(double sx, double sy);
  void rotate(double radians);
  void concat(const AffineTransform& transform);
  // The transform from user space to the canvas's base space (points from the top-left for a view
  // canvas, pixels from the bottom-left for a bitmap canvas).
  AffineTransform currentTransform() const;

  // Path.
  void beginPath();
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void quadCurveTo(double cx, double cy, double x, double y);
  // An arc about (cx, cy); `clockwise` draws by decreasing angle. Joined to the current point by a line.
  void addArc(double cx, double cy, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& rect);
  void addEllipse(const Rect& rect);
  // A closed rectangle with quarter-circle corners of `radius` (at most half the shorter side).
  void addRoundedRect(const Rect& rect, double radius);
  void closePath();
  bool isPathEmpty() const;

  // Painting.
  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setAlpha(double alpha);  // 0..1, multiplies everything painted
  void setInterpolation(Interpolation quality);
  void setBlendMode(BlendMode mode);
  void fillPath(FillRule rule = FillRule::NonZero);
  void strokePath();
  void fillRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  void fillEllipse(const Rect& rect);
  // Makes `rect` transparent (whatever the clip allows).
  void clearRect(const Rect& rect);

  // Clipping: the current path (consumed) or a rectangle, intersected with the current clip.
  void clip(FillRule rule = FillRule::NonZero);
  void clipToRect(const Rect& rect);
  // Paints only where `mask` lets paint through until the state is restored: the mask stretched over
  // `rect`, its row 0 on the rectangle's larger-y edge (as images are drawn). A null mask does nothing.
  void clipToMask(const Rect& rect, const ImageMaskRef& mask);
  // The bounding box of the clip in user space.
  Rect clipBoundingBox() const;

  // Gradients, painted over the current clip. A linear one runs from `start` (location 0) to `end`; a
  // radial one from the circle (startCenter, startRadius) to (endCenter, endRadius).
  void drawLinearGradient(const Gradient& gradient, Point start, Point end, unsigned extension);
  void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, unsigned extension);

  // Images.
  void drawImage(const Rect& rect, const ImageRef& image);
  void drawImageUpright(const Rect& rect, const ImageRef& image);

  // Text, for the layer's own controls: laid out in `box`, ink only inside it.
  void drawText(const std::string& utf8, const Rect& box, const TextStyle& style);

 protected:
  // For subclasses that make their own cairo context: the canvas takes `owned` and destroys it; `base`
  // maps the canvas's base space onto the context's device space.
  Canvas(cairo_t* owned, Size bounds, const AffineTransform& base);

 private:
  // Runs `body` on an empty path, then gives the current path back.
  void withOwnPath(const std::function<void()>& body);
  // What the next paint may change: the user-space box (x1, y1)-(x2, y2) under the current transform,
  // within the clip; or all that the clip lets through.
  void notePainted(double x1, double y1, double x2, double y2);
  // The same for the box that `extents` (cairo_fill_extents, cairo_stroke_extents, cairo_clip_extents)
  // gives.
  void notePaintedExtents(void (*extents)(cairo_t*, double*, double*, double*, double*));
  void setSourceColor(const Color& color);
  void applyPaintState();
  void drawGradient(cairo_pattern_t* pattern, const Gradient& gradient, unsigned extension, bool radial,
                    Point start, double startRadius, Point end, double endRadius);

  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double alpha = 1;
    Interpolation interpolation = Interpolation::Default;
    BlendMode blend = BlendMode::Normal;
  };

  cairo_t* const m_cairo;
  const Size m_bounds;
  const double m_scale;
  const bool m_owned;     // the canvas destroys m_cairo
  cairo_matrix_t m_base;  // device matrix of the canvas's base space
  State m_state;
  std::vector<State> m_saved;
  Rect m_painted;                       // device pixels, empty while nothing was painted
  mutable bool m_paintedUnknown = false;
};

}  // namespace farview::device
