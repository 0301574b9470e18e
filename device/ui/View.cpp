/*
 * Keeps a view's geometry as a centre, a bounds rectangle and a quarter-turn rotation, and derives
 * the frame, the point and rectangle conversions and hit testing from those three. Changes to
 * geometry, visibility, alpha or the tree end in requestPass, which asks the window's application
 * for a display pass; displayIfNeeded runs in that pass, guided by the subtree flag that
 * setNeedsDisplay raises on every view above. Frame and hidden observers are held by a weak owner
 * and called from a copy of their list.
 */
#include "device/ui/View.h"

#include <algorithm>
#include <cmath>

#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/UiThread.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"

namespace farview::device {

View::View(Rect frame, Layer::Kind layerKind) : m_layer(layerKind) {
  FARVIEW_UI_THREAD();
  m_center = centerOf(frame);
  m_bounds = Rect(0, 0, frame.width(), frame.height());
}

// Subviews held elsewhere may outlive this view, so their back pointers are cleared rather than
// left pointing here.
View::~View() {
  for (auto& sub : m_subviews) sub->m_superview = nullptr;
}

Rect View::frame() const {
  // Bounds 100×50 centred at (200, 100) with no turn give the frame (150, 75, 100, 50).
  const Size size = m_rotation.applyToSize(m_bounds.size);
  return Rect(m_center.x - size.width / 2, m_center.y - size.height / 2, size.width, size.height);
}

void View::setFrame(const Rect& frame) {
  FARVIEW_UI_THREAD();
  m_center = centerOf(frame);
  // The frame size is turned into the bounds size; observers are told even when nothing changed.
  setBoundsSizeFromFrame(m_rotation.applyToSize(frame.size));
  notifyFrameObservers();
}

void View::setBoundsSizeFromFrame(Size size) {
  const Size old = m_bounds.size;
  m_bounds.size = size;
  // Only a real change resizes the subviews against the old size, calls the hook and asks for
  // layout and display.
  if (old != size) {
    resizeSubviews(old);
    boundsSizeChanged(old);
    setNeedsLayout();
    setNeedsDisplay();
  }
}

void View::setBounds(const Rect& bounds) {
  FARVIEW_UI_THREAD();
  // The origin (the content offset) is taken as it is; the centre stays, so a new size grows the
  // frame about it.
  m_bounds.origin = bounds.origin;
  setBoundsSizeFromFrame(bounds.size);
  notifyFrameObservers();
}

void View::setCenter(Point center) {
  FARVIEW_UI_THREAD();
  // The bounds stay, so no layout or display is asked for, only the frame observers are told.
  m_center = center;
  notifyFrameObservers();
}

void View::setRotation(QuarterTurns rotation) {
  FARVIEW_UI_THREAD();
  // The bounds size stays, so subviews are not resized; only a redraw is asked for.
  m_rotation = rotation;
  setNeedsDisplay();
}

Point View::toRoot(Point p) const {
  for (const View* v = this; v; v = v->m_superview) {
    // The point is taken relative to the bounds centre, turned, then placed at the centre in the
    // superview: with bounds (0, 0, 100, 50), centre (200, 100) and no turn, (0, 0) becomes (-50,
    // -25) and then (150, 75).
    const Point local{p.x - v->m_bounds.origin.x - v->m_bounds.width() / 2,
                      p.y - v->m_bounds.origin.y - v->m_bounds.height() / 2};
    const Point turned = v->m_rotation.apply(local);
    if (!v->m_superview) break;  // the root's own coordinates are the window's
    p = Point{v->m_center.x + turned.x, v->m_center.y + turned.y};
  }
  return p;
}

Point View::fromRoot(Point p) const {
  std::vector<const View*> chain;
  // Collects this view and those above it but not the root, whose coordinates are the starting
  // point.
  for (const View* v = this; v->m_superview; v = v->m_superview) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const View* v = *it;
    // Undoes the toRoot steps from the view just below the root down to this view.
    const Point turned = v->m_rotation.unapply(Point{p.x - v->m_center.x, p.y - v->m_center.y});
    p = Point{turned.x + v->m_bounds.origin.x + v->m_bounds.width() / 2,
              turned.y + v->m_bounds.origin.y + v->m_bounds.height() / 2};
  }
  return p;
}

Point View::convertPointTo(Point p, const View* other) const {
  const Point root = toRoot(p);
  // A null other means window coordinates, so the root's point is returned as it is.
  return other ? other->fromRoot(root) : root;
}

Point View::convertPointFrom(Point p, const View* other) const {
  return fromRoot(other ? other->toRoot(p) : p);
}

namespace {

Rect boundingBox(const Point (&corners)[4]) {
  // Under quarter turns the corners stay on the axes, so this box is the turned rectangle itself.
  double x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
  for (const Point& c : corners) {
    x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

Rect View::convertRectTo(const Rect& r, const View* other) const {
  const Point corners[4] = {convertPointTo({r.minX(), r.minY()}, other), convertPointTo({r.maxX(), r.minY()}, other),
                            convertPointTo({r.minX(), r.maxY()}, other), convertPointTo({r.maxX(), r.maxY()}, other)};
  return boundingBox(corners);
}

Rect View::convertRectFrom(const Rect& r, const View* other) const {
  const Point corners[4] = {convertPointFrom({r.minX(), r.minY()}, other),
                            convertPointFrom({r.maxX(), r.minY()}, other),
                            convertPointFrom({r.minX(), r.maxY()}, other),
                            convertPointFrom({r.maxX(), r.maxY()}, other)};
  return boundingBox(corners);
}

void View::setHidden(bool hidden) {
  FARVIEW_UI_THREAD();
  if (m_hidden == hidden) return;
  m_hidden = hidden;
  requestPass();
  // Callbacks run from a copy so they may add or remove observers; one removed during the round is
  // still called in it while its owner lives, and expired ones are pruned afterwards.
  auto observers = m_hiddenObservers;
  for (auto& o : observers) {
    if (o.owner.lock()) o.call(*this, hidden);
  }
  std::erase_if(m_hiddenObservers, [](const HiddenObserver& o) { return o.owner.expired(); });
}

void View::setAlpha(double alpha) {
  FARVIEW_UI_THREAD();
  // Clamped to [0, 1]; only a pass is asked for, not a redraw, and below 0.01 hitTest skips the
  // view.
  m_alpha = std::clamp(alpha, 0.0, 1.0);
  requestPass();
}

void View::setBackgroundColor(std::optional<Color> color) {
  FARVIEW_UI_THREAD();
  m_backgroundColor = color;
  setNeedsDisplay();
}

void View::setContentScaleFactor(double scale) {
  FARVIEW_UI_THREAD();
  // A non-positive scale is ignored but still marks the view for display; a set scale is kept when
  // the view later enters a window.
  if (scale > 0) {
    m_layer.contentsScale = scale;
    m_contentScaleSet = true;
  }
  setNeedsDisplay();
}

void View::resizeSubviews(Size oldSize) {
  if (!m_autoresizesSubviews) return;
  // A copy, since each setFrame calls observers that may change the subviews.
  auto subviews = m_subviews;
  for (auto& sub : subviews) sub->autoresize(oldSize, m_bounds.size);
}

namespace {

// Spreads `delta` over the flexible parts of one axis in proportion to their sizes (evenly when they
// are all zero); returns the new {margin before, size, margin after}.
void spread(double delta, bool flexBefore, double& before, bool flexSize, double& size, bool flexAfter,
            double& after) {
  // With delta 30, a flexible left margin of 10 and a flexible width of 50, the total 60 gives the
  // margin +5 and the width +25; when the flexible parts are all zero each takes delta / count.
  const int count = int(flexBefore) + int(flexSize) + int(flexAfter);
  if (count == 0 || delta == 0) return;
  const double total = (flexBefore ? before : 0) + (flexSize ? size : 0) + (flexAfter ? after : 0);
  auto share = [&](bool flex, double part) {
    if (!flex) return 0.0;
    return total > 0 ? delta * part / total : delta / count;
  };
  const double b = share(flexBefore, before), s = share(flexSize, size), a = share(flexAfter, after);
  before += b, size += s, after += a;
}

}  // namespace

void View::autoresize(Size oldSuper, Size newSuper) {
  const unsigned m = m_autoresizingMask;
  if (m == 0) return;
  Rect f = frame();
  // Margins are measured against the old superview size; the right and bottom margins only weigh
  // in the split, as the new frame is built from left, top and the sizes.
  double left = f.x(), width = f.width(), right = oldSuper.width - f.x() - f.width();
  double top = f.y(), height = f.height(), bottom = oldSuper.height - f.y() - f.height();
  spread(newSuper.width - oldSuper.width, m & autoresizing::kFlexibleLeftMargin, left,
         m & autoresizing::kFlexibleWidth, width, m & autoresizing::kFlexibleRightMargin, right);
  spread(newSuper.height - oldSuper.height, m & autoresizing::kFlexibleTopMargin, top,
         m & autoresizing::kFlexibleHeight, height, m & autoresizing::kFlexibleBottomMargin, bottom);
  // Shrinking can drive a size below zero; it is held at zero, the margins are not.
  setFrame(Rect(left, top, std::max(0.0, width), std::max(0.0, height)));
}

void View::notifyFrameObservers() {
  auto observers = m_frameObservers;
  for (auto& o : observers) {
    if (o.owner.lock()) o.call(*this);
  }
  std::erase_if(m_frameObservers, [](const FrameObserver& o) { return o.owner.expired(); });
}

void View::addFrameObserver(const std::shared_ptr<const void>& owner, std::function<void(View&)> observer) {
  FARVIEW_UI_THREAD();
  // The raw owner pointer is the key, so removeObservers can match it after the owner is gone;
  // adding one owner twice calls it twice.
  m_frameObservers.push_back(FrameObserver{owner.get(), owner, std::move(observer)});
}

void View::addHiddenObserver(const std::shared_ptr<const void>& owner, std::function<void(View&, bool)> observer) {
  FARVIEW_UI_THREAD();
  m_hiddenObservers.push_back(HiddenObserver{owner.get(), owner, std::move(observer)});
}

void View::removeObservers(const void* owner) {
  std::erase_if(m_frameObservers, [owner](const FrameObserver& o) { return o.key == owner; });
  std::erase_if(m_hiddenObservers, [owner](const HiddenObserver& o) { return o.key == owner; });
}

Window* View::window() const {
  const View* v = this;
  while (v->m_superview) v = v->m_superview;
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

Application* View::application() const {
  Window* w = window();
  return w ? w->application() : nullptr;
}

// The index past the end is clamped, so the view goes last, which is the front: hitTest tries the
// last subview first.
void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, m_subviews.size() + 1); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  FARVIEW_UI_THREAD();
  // The view itself or one of its ancestors would make a cycle.
  FARVIEW_CHECK(view && view.get() != this && !isDescendantOf(view.get()));
  // Read before detaching, so moveToWindow sees where the view came from.
  Window* oldWindow = view->window();
  // Holds the view alive while it leaves its old superview's list.
  std::shared_ptr<View> keep = view;
  if (view->m_superview) {
    auto& siblings = view->m_superview->m_subviews;
    std::erase(siblings, view);
    view->m_superview = nullptr;
  }
  // When moving within this view, the index counts the list without the view.
  index = std::min(index, m_subviews.size());
  m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->m_superview = this;
  view->didMoveToSuperview();
  view->moveToWindow(oldWindow, window());
  // The upward walk stops at the first set flag, so this view's own flag is cleared to make it
  // climb past it.
  if (view->m_subtreeNeedsDisplay) {
    m_subtreeNeedsDisplay = false;  // set again with every view above it
    markSubtreeNeedsDisplay();
  }
  requestPass();
}

void View::bringSubviewToFront(View* view) {
  auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [view](auto& v) { return v.get() == view; });
  // A view that is not a subview is ignored.
  if (it == m_subviews.end()) return;
  auto keep = *it;
  m_subviews.erase(it);
  m_subviews.push_back(keep);
  requestPass();
}

void View::sendSubviewToBack(View* view) {
  auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [view](auto& v) { return v.get() == view; });
  if (it == m_subviews.end()) return;
  auto keep = *it;
  m_subviews.erase(it);
  m_subviews.insert(m_subviews.begin(), keep);
  requestPass();
}

void View::removeFromSuperview() {
  FARVIEW_UI_THREAD();
  if (!m_superview) return;
  Window* oldWindow = window();
  if (oldWindow) {
    // A view that leaves the window gives up the first responder first.
    Responder* first = oldWindow->firstResponder();
    if (auto* v = dynamic_cast<View*>(first); v && (v == this || v->isDescendantOf(this))) {
      v->resignFirstResponder(true);
    }
  }
  if (!m_superview) return;  // the resignation may have removed it already
  // A strong reference, so erasing it from the list does not destroy the view before the calls
  // below.
  auto keep = self();
  View* super = m_superview;
  std::erase(super->m_subviews, keep);
  m_superview = nullptr;
  // The old superview asks for the pass, as this view no longer reaches an application.
  super->requestPass();
  didMoveToSuperview();
  moveToWindow(oldWindow, nullptr);
}

void View::moveToWindow(Window* oldWindow, Window* newWindow) {
  // The same window, also none to none, changes nothing for the whole subtree.
  if (oldWindow == newWindow) return;
  if (newWindow) {
    m_needsDisplay = true;
    m_subtreeNeedsDisplay = true;
    m_needsLayout = true;
    // An explicitly set content scale wins over the screen's.
    if (!m_contentScaleSet && newWindow->application()) m_layer.contentsScale = newWindow->application()->screenScale();
  }
  didMoveToWindow();
  // A copy, since didMoveToWindow may change the subviews.
  auto subviews = m_subviews;
  for (auto& sub : subviews) sub->moveToWindow(oldWindow, newWindow);
  if (newWindow) requestPass();
}

bool View::isDescendantOf(const View* view) const {
  for (const View* v = m_superview; v; v = v->m_superview) {
    if (v == view) return true;
  }
  return false;
}

View* View::viewWithTag(int tag) {
  // Preorder with this view first; untagged views carry 0, so viewWithTag(0) usually returns this
  // view.
  if (m_tag == tag) return this;
  for (auto& sub : m_subviews) {
    if (View* found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

void View::setNeedsLayout() {
  m_needsLayout = true;
  requestPass();
}

void View::layoutIfNeeded() {
  FARVIEW_UI_THREAD();
  if (m_needsLayout) {
    // Cleared before the call, so a setNeedsLayout from inside layoutSubviews holds for the next
    // pass; subviews lay out after their superview has set their frames.
    m_needsLayout = false;
    layoutSubviews();
  }
  auto subviews = m_subviews;
  for (auto& sub : subviews) sub->layoutIfNeeded();
}

void View::setNeedsDisplay() {
  FARVIEW_UI_THREAD();
  m_needsDisplay = true;
  markSubtreeNeedsDisplay();
  requestPass();
}

void View::markSubtreeNeedsDisplay() {
  // Stops at the first view already set, relying on every set view having set ones above it.
  for (View* v = this; v && !v->m_subtreeNeedsDisplay; v = v->m_superview) v->m_subtreeNeedsDisplay = true;
}

void View::setNeedsDisplayFromAnyThread(MainLoop& loop) {
  loop.post([weak = weak_from_this()] {
    // The weak reference is of the base type shared_from_this works on, hence the cast; a view
    // gone by then is skipped.
    if (auto strong = weak.lock()) static_cast<View&>(*strong).setNeedsDisplay();
  });
}

bool View::allocateGlStorage(GlContext& context) {
  FARVIEW_UI_THREAD();
  const double scale = m_layer.contentsScale;
  // Bounds 100×50 at scale 2 ask for 200×100 pixels; 10.3 at 1.5 (15.45) rounds to 15.
  return m_layer.allocateStorage(context, static_cast<int>(std::lround(m_bounds.size.width * scale)),
                                 static_cast<int>(std::lround(m_bounds.size.height * scale)));
}

void View::requestPass() {
  // A view outside a window asks nothing; moveToWindow raises its flags again when it enters one.
  if (Application* app = application()) app->scheduleDisplayPass();
}

void View::displayIfNeeded(Canvas* canvas) {
  if (!m_needsDisplay) return;
  // Cleared and counted even without a canvas or draw callback; the canvas starts at (0, 0)
  // whatever the bounds origin.
  m_needsDisplay = false;
  ++m_displayCount;
  if (canvas && drawsContent()) draw(*canvas, Rect(Point{}, m_bounds.size));
}

// The bounds origin counts, so a scroll view tests against its content offset.
bool View::pointInside(Point p) const { return Rect(m_bounds.origin, m_bounds.size).contains(p); }

View* View::hitTest(Point p) {
  // A hidden, non-interactive or nearly transparent view hides its whole subtree from touches.
  if (m_hidden || !m_userInteractionEnabled || m_alpha < 0.01) return nullptr;
  const bool inside = pointInside(p);
  // Without clipping, a subview lying outside the bounds can still be hit.
  if (m_clipsToBounds && !inside) return nullptr;
  for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
    View* sub = it->get();
    // The same step as in fromRoot, from this view's coordinates into the subview's.
    const Point turned = sub->m_rotation.unapply(Point{p.x - sub->m_center.x, p.y - sub->m_center.y});
    const Point local{turned.x + sub->m_bounds.origin.x + sub->m_bounds.width() / 2,
                      turned.y + sub->m_bounds.origin.y + sub->m_bounds.height() / 2};
    if (View* hit = sub->hitTest(local)) return hit;
  }
  return inside ? this : nullptr;
}

Responder* View::nextResponder() const {
  // The controller, when there is one, comes before the superview.
  if (m_controller) return m_controller;
  return m_superview;
}

bool View::containsFirstResponder() const {
  Window* w = window();
  if (!w) return false;
  auto* v = dynamic_cast<View*>(w->firstResponder());
  return v && (v == this || v->isDescendantOf(this));
}

bool View::endEditing(bool force) {
  FARVIEW_UI_THREAD();
  Window* w = window();
  // Without a window, or with the first responder outside this subtree, there is nothing to
  // resign, so true.
  if (!w) return true;
  auto* v = dynamic_cast<View*>(w->firstResponder());
  if (!v || !(v == this || v->isDescendantOf(this))) return true;
  return v->resignFirstResponder(force);
}

}  // namespace farview::device
