#pragma once
// Feeds the gesture recogniser from the device's touches: one record per finger of the remote view,
// refreshed from the touches of each event, handed to the recogniser as lists of Tessera::Touch records.
// Records are keyed by the device touch's identifier (never reused) and live in a node-based map from
// the finger's began event to its end or cancel: the recogniser keeps pointers to them meanwhile.
// With it goes the scroll-to-top view, which turns the status-bar tap into the responder's
// onScrollToTop while the gesture is handled.
// Threads: main thread only (touches and the status-bar tap arrive there). No locks.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device/ui/Touch.h"
#include "engine/view/TouchHandler.h"

namespace farview::device {
class View;
}
class TesseraTouchHandlerScrollToTopHandlerView;

namespace Tessera {

class TouchHandleriOS : public TouchHandler {
 public:
  struct TrackedTouch {
    Touch touch;
    farview::device::View* uiView = nullptr;         // the handler's view
    const farview::device::Touch* uiTouch = nullptr;  // the finger this record follows
    // Position, previous position and time from the device touch; the start stays.
    void syncWithUITouch();
  };

  // `view`: the view whose coordinates the touches use (not owned; it outlives the handler).
  TouchHandleriOS(Platform& platform, farview::device::View& view, GestureResponder& responder);
  // Takes the scroll-to-top view out and frees every record.
  ~TouchHandleriOS() override;

  // One device event each: the touches of that phase.
  void touchesBegan(const farview::device::TouchSet& touches);
  void touchesMoved(const farview::device::TouchSet& touches);
  void touchesEnded(const farview::device::TouchSet& touches);
  void touchesCancelled(const farview::device::TouchSet& touches);
  // Forgets every finger: their later events are skipped.
  void cancelAllTouches();

  void setScrollToTopGestureHandled(bool handled);
  bool isScrollToTopGestureHandled() const { return m_scrollToTopView != nullptr; }

  std::size_t trackedCount() const { return m_touches.size(); }
  TesseraTouchHandlerScrollToTopHandlerView* scrollToTopView() const { return m_scrollToTopView.get(); }

 private:
  // The tracked ones among `touches`, synced, in order; untracked touches are skipped.
  void syncTouches(const farview::device::TouchSet& touches, std::vector<Touch*>& list);
  void removeTouches(const farview::device::TouchSet& touches);

  farview::device::View& m_view;
  GestureResponder& m_responder;
  std::map<std::uint64_t, TrackedTouch> m_touches;  // by device touch identifier
  std::shared_ptr<TesseraTouchHandlerScrollToTopHandlerView> m_scrollToTopView;  // while handled
};

}  // namespace Tessera
