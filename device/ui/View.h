#pragma once
// A rectangle of the user interface: geometry, appearance, a tree of subviews, layout, drawing requests
// and touches. Coordinates are points, origin top-left, y down. A view's frame is in its superview's
// coordinates; its bounds origin is (0, 0) except for scroll views (the content offset). A view may be
// turned by quarter turns about its centre (the interface's rotation): its bounds keep the turned size
// and its frame is its bounding box in the superview.
// Owns its subviews; its superview, its controller, its observers are not owned.
// Threads: main thread only (asserted); `setNeedsDisplayFromAnyThread` posts with a weak reference.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/canvas/Color.h"
#include "device/ui/Geometry.h"
#include "device/ui/Layer.h"
#include "device/ui/Responder.h"

namespace farview::device {

class Application;
class Canvas;
class GlContext;
class MainLoop;
class ViewController;
class Window;

// Autoresizing bits: how a view follows its superview's size.
namespace autoresizing {
inline constexpr unsigned kNone = 0;
inline constexpr unsigned kFlexibleLeftMargin = 1;
inline constexpr unsigned kFlexibleWidth = 2;
inline constexpr unsigned kFlexibleRightMargin = 4;
inline constexpr unsigned kFlexibleTopMargin = 8;
inline constexpr unsigned kFlexibleHeight = 16;
inline constexpr unsigned kFlexibleBottomMargin = 32;
}  // namespace autoresizing

class View : public Responder {
 public:
  explicit View(Rect frame = {}, Layer::Kind layerKind = Layer::Kind::Plain);
  ~View() override;

  template <typename T = View, typename... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }
  std::shared_ptr<View> self() { return std::static_pointer_cast<View>(shared_from_this()); }

  // Geometry.
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const { return m_bounds; }
  void setBounds(const Rect& bounds);
  Point center() const { return m_center; }
  void setCenter(Point center);
  QuarterTurns rotation() const { return m_rotation; }
  // Turns the view about its centre; the bounds keep their size, the frame follows.
  void setRotation(QuarterTurns rotation);

  // Conversions between this view and `other` (null: window coordinates) within one tree.
  Point convertPointTo(Point p, const View* other) const;
  Point convertPointFrom(Point p, const View* other) const;
  Rect convertRectTo(const Rect& r, const View* other) const;
  Rect convertRectFrom(const Rect& r, const View* other) const;
  // The point in this view's coordinates as the root of its tree sees it, and back.
  Point toRoot(Point p) const;
  Point fromRoot(Point p) const;

  // Appearance.
  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden);
  double alpha() const { return m_alpha; }
  void setAlpha(double alpha);
  const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(std::optional<Color> color);
  bool clipsToBounds() const { return m_clipsToBounds; }
  void setClipsToBounds(bool clips) { m_clipsToBounds = clips; }
  bool isOpaque() const { return m_layer.opaque; }
  void setOpaque(bool opaque) { m_layer.opaque = opaque; }
  bool clearsBeforeDrawing() const { return m_clearsBeforeDrawing; }
  void setClearsBeforeDrawing(bool clears) { m_clearsBeforeDrawing = clears; }
  bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
  void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
  bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
  void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
  double contentScaleFactor() const { return m_layer.contentsScale; }
  void setContentScaleFactor(double scale);
  Layer& layer() { return m_layer; }
  const Layer& layer() const { return m_layer; }
  // OpenGL layers: gives `context` the layer's storage, the bounds times the contents scale in pixels
  // (rounded), and shows its picture from then on. False on a plain layer or a failure.
  bool allocateGlStorage(GlContext& context);

  // Autoresizing.
  unsigned autoresizingMask() const { return m_autoresizingMask; }
  void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
  bool autoresizesSubviews() const { return m_autoresizesSubviews; }
  void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

  // The tree.
  View* superview() const { return m_superview; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
  void bringSubviewToFront(View* view);
  void sendSubviewToBack(View* view);
  void removeFromSuperview();
  bool isDescendantOf(const View* view) const;
  Window* window() const;
  Application* application() const;
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}
  int tag() const { return m_tag; }
  void setTag(int tag) { m_tag = tag; }
  // This view or a subview with `tag`, depth first.
  View* viewWithTag(int tag);
  // The name a person (or a scripted tour) knows the view by when its title or text does not say it,
  // e.g. an image button; empty: none.
  const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
  void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }

  // Layout.
  void setNeedsLayout();
  void layoutIfNeeded();
  virtual void layoutSubviews() {}

  // Drawing.
  void setNeedsDisplay();
  // From any thread: posts setNeedsDisplay to `loop`, dropped when the view is gone by then. The caller
  // holds the view alive during the call; the call itself never holds a strong reference, so the view
  // is never let go on the calling thread.
  void setNeedsDisplayFromAnyThread(MainLoop& loop);
  bool needsDisplay() const { return m_needsDisplay; }
  // Whether this view or one below it may need display (a display pass skips the rest); the pass
  // clears it on its way down.
  bool subtreeMayNeedDisplay() const { return m_subtreeNeedsDisplay; }
  void subtreeVisitedForDisplay() { m_subtreeNeedsDisplay = false; }
  // Whether the draw callback is overridden; views without one are painted from their properties only.
  virtual bool drawsContent() const { return false; }
  // The draw callback: paints into a canvas of the bounds (y down, points, clipped to the bounds).
  virtual void draw(Canvas& canvas, const Rect& dirty) {}
  // Runs the pending display of this view (the screen calls it in the display pass).
  void displayIfNeeded(Canvas* canvas);
  std::uint64_t displayCount() const { return m_displayCount; }

  // Hit testing: the deepest visible, interactive view containing `p` (in this view's coordinates).
  virtual View* hitTest(Point p);
  virtual bool pointInside(Point p) const;

  // Responder.
  Responder* nextResponder() const override;
  Window* responderWindow() const override { return window(); }
  ViewController* controller() const { return m_controller; }
  // True when this view or a subview is the first responder; `endEditing` forces it to resign.
  bool containsFirstResponder() const;
  bool endEditing(bool force);

  // Observers: told after every setting of the frame (also by autoresizing, also unchanged values);
  // told the new value when the hidden flag changes. Dropped when their owner is gone.
  void addFrameObserver(const std::shared_ptr<const void>& owner, std::function<void(View&)> observer);
  void addHiddenObserver(const std::shared_ptr<const void>& owner, std::function<void(View&, bool)> observer);
  void removeObservers(const void* owner);

 protected:
  void setBoundsSizeFromFrame(Size size);
  // Hook for subclasses: the bounds size changed from `old`.
  virtual void boundsSizeChanged(Size old) {}

 private:
  friend class ViewController;
  friend class Window;
  void resizeSubviews(Size oldSize);
  void autoresize(Size oldSuperSize, Size newSuperSize);
  void notifyFrameObservers();
  void moveToWindow(Window* oldWindow, Window* newWindow);
  void detach();
  void requestPass();
  // This view and those above it may have a view that needs display.
  void markSubtreeNeedsDisplay();

  Point m_center;
  Rect m_bounds;
  QuarterTurns m_rotation;
  bool m_hidden = false;
  double m_alpha = 1;
  std::optional<Color> m_backgroundColor;
  bool m_clipsToBounds = false;
  bool m_clearsBeforeDrawing = true;
  bool m_contentScaleSet = false;  // else the screen's scale once in a window
  bool m_userInteractionEnabled = true;
  bool m_multipleTouchEnabled = false;
  unsigned m_autoresizingMask = 0;
  bool m_autoresizesSubviews = true;
  int m_tag = 0;
  std::string m_accessibilityLabel;
  bool m_needsLayout = true;
  bool m_needsDisplay = true;
  // Set with m_needsDisplay on this view and every view above it (so that a set one has set ones
  // above it, but during a display pass, which clears them top-down).
  bool m_subtreeNeedsDisplay = true;
  std::uint64_t m_displayCount = 0;
  Layer m_layer;
  View* m_superview = nullptr;           // owns this view
  ViewController* m_controller = nullptr;  // the controller whose view this is; it owns this view
  std::vector<std::shared_ptr<View>> m_subviews;
  struct FrameObserver {
    const void* key;
    std::weak_ptr<const void> owner;
    std::function<void(View&)> call;
  };
  struct HiddenObserver {
    const void* key;
    std::weak_ptr<const void> owner;
    std::function<void(View&, bool)> call;
  };
  std::vector<FrameObserver> m_frameObservers;
  std::vector<HiddenObserver> m_hiddenObservers;
};

}  // namespace farview::device
