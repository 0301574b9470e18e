/*
 * Scrolls by moving the bounds origin: setting the content offset rewrites the bounds, then tells
 * the delegate, and a drag shifts the offset against the finger's movement.
 */
#include "device/ui/ScrollView.h"

#include "device/ui/WeakCall.h"

namespace farview::device {

ScrollView::ScrollView(Rect frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point offset) {
  Rect b = bounds();
  b.origin = offset;
  setBounds(b);
  tellWeak(m_delegate, [this](ScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

bool ScrollView::shouldScrollToTop() {
  return askWeak(m_delegate, true, [this](ScrollViewDelegate& d) { return d.scrollViewShouldScrollToTop(*this); });
}

void ScrollView::touchesBegan(const TouchSet&) {}

void ScrollView::touchesMoved(const TouchSet& touches) {
  if (!m_scrollEnabled || touches.empty()) return;
  // Positions in the superview do not move with the content.
  const Point now = touches.front()->locationInView(superview());
  const Point before = touches.front()->previousLocationInView(superview());
  const Point offset = contentOffset();
  // The offset moves opposite to the finger so the content follows it, unclamped: a finger moving
  // 10 points down takes offset.y from 100 to 90.
  setContentOffset(Point{offset.x - (now.x - before.x), offset.y - (now.y - before.y)});
}

void ScrollView::touchesEnded(const TouchSet&) {}
void ScrollView::touchesCancelled(const TouchSet&) {}

}  // namespace farview::device
