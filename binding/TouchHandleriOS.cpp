/*
 * Keeps one TrackedTouch per device finger from its began event to its end or cancel, refreshing
 * each from the device touch before the base TouchHandler sees that phase. Began creates the
 * records and fixes their start; moved, ended and cancelled sync only fingers already tracked, and
 * ended and cancelled drop the records after the base has seen them. The optional scroll-to-top
 * view sits behind the handler view's other subviews and is removed when the gesture is turned off
 * or the handler goes.
 */
#include "binding/TouchHandleriOS.h"

#include "binding/TesseraTouchHandlerScrollToTopHandlerView.h"
#include "device/ui/View.h"
#include "engine/platform/Base.h"

namespace Tessera {

void TouchHandleriOS::TrackedTouch::syncWithUITouch() {
  TESSERA_ASSERT(uiView);
  TESSERA_ASSERT(uiTouch);
  // Both positions are in the handler view's coordinates; the asserts need uiView and uiTouch set
  // first, as touchesBegan does.
  const farview::device::Point at = uiTouch->locationInView(uiView);
  const farview::device::Point previous = uiTouch->previousLocationInView(uiView);
  touch.x = static_cast<float>(at.x);
  touch.y = static_cast<float>(at.y);
  touch.prevX = static_cast<float>(previous.x);
  touch.prevY = static_cast<float>(previous.y);
  touch.timestamp = uiTouch->timestamp();
}

TouchHandleriOS::TouchHandleriOS(Platform& platform, farview::device::View& view, GestureResponder& responder)
    : TouchHandler(platform, responder), m_view(view), m_responder(responder) {}

TouchHandleriOS::~TouchHandleriOS() {
  // Null while the gesture isn't handled; otherwise taken out of the view before release.
  if (m_scrollToTopView != nullptr) m_scrollToTopView->removeFromSuperview();
  m_scrollToTopView.reset();
  // The records go with the map; the base's destructor then cancels the recogniser's timers.
}

void TouchHandleriOS::syncTouches(const farview::device::TouchSet& touches, std::vector<Touch*>& list) {
  for (const auto& uiTouch : touches) {
    auto it = m_touches.find(uiTouch->id());
    if (it == m_touches.end()) continue;
    TESSERA_ASSERT(it->second.uiTouch == uiTouch.get());
    it->second.syncWithUITouch();
    list.push_back(&it->second.touch);
  }
}

void TouchHandleriOS::touchesBegan(const farview::device::TouchSet& touches) {
  std::vector<Touch*> list;
  for (const auto& uiTouch : touches) {
    TESSERA_ASSERT(m_touches.find(uiTouch->id()) == m_touches.end());
    // Created in place; map nodes don't move, so the pointer pushed to the list stays valid while
    // the base holds it.
    TrackedTouch& record = m_touches[uiTouch->id()];
    record.uiView = &m_view;
    record.uiTouch = uiTouch.get();
    record.syncWithUITouch();
    // The start is set only here; later syncs leave it alone.
    record.touch.startX = record.touch.x;
    record.touch.startY = record.touch.y;
    list.push_back(&record.touch);
  }
  TouchHandler::touchesBegan(list);
}

void TouchHandleriOS::touchesMoved(const farview::device::TouchSet& touches) {
  std::vector<Touch*> list;
  syncTouches(touches, list);
  TouchHandler::touchesMoved(list);
}

void TouchHandleriOS::touchesEnded(const farview::device::TouchSet& touches) {
  std::vector<Touch*> list;
  syncTouches(touches, list);
  // The base sees the ended touches while their records still exist; erasing first would leave it
  // pointers to freed records.
  TouchHandler::touchesEnded(list);
  removeTouches(touches);
}

void TouchHandleriOS::touchesCancelled(const farview::device::TouchSet& touches) {
  std::vector<Touch*> list;
  syncTouches(touches, list);  // the records get their last positions
  // The base's cancel takes no list; only the records of these touches are dropped afterwards.
  TouchHandler::touchesCancelled();
  removeTouches(touches);
}

void TouchHandleriOS::removeTouches(const farview::device::TouchSet& touches) {
  for (const auto& uiTouch : touches) {
    auto it = m_touches.find(uiTouch->id());
    if (it == m_touches.end()) continue;
    TESSERA_ASSERT(it->second.uiTouch == uiTouch.get());
    m_touches.erase(it);
  }
}

void TouchHandleriOS::cancelAllTouches() {
  TouchHandler::touchesCancelled();
  // With the map empty, later events of these fingers miss the lookup in syncTouches and
  // removeTouches.
  m_touches.clear();
}

void TouchHandleriOS::setScrollToTopGestureHandled(bool handled) {
  if (handled == isScrollToTopGestureHandled()) return;
  if (!handled) {
    // Reached only when the view exists: the early return leaves this branch to a change from
    // handled to unhandled.
    m_scrollToTopView->removeFromSuperview();
    m_scrollToTopView.reset();
    return;
  }
  m_scrollToTopView = TesseraTouchHandlerScrollToTopHandlerView::initWithGestureResponder(&m_responder);
  m_view.addSubview(m_scrollToTopView);
  m_view.sendSubviewToBack(m_scrollToTopView.get());
  const farview::device::Rect frame = m_scrollToTopView->frame();
  m_scrollToTopView->setContentSize(farview::device::Size{frame.width(), frame.height() + 200});
  m_scrollToTopView->setContentOffset(farview::device::Point{0, 1});
}

}  // namespace Tessera
