#pragma once
// An invisible scroll view behind the remote view's content that catches the status-bar tap: it is its
// own delegate, and when the system asks whether it should scroll to the top it tells the gesture
// responder instead (the controller goes to the top of the remote page) and answers no, so it never
// scrolls itself.
// Threads: main thread only.

#include <memory>

#include "device/ui/ScrollView.h"

namespace Tessera {
class GestureResponder;
}

class TesseraTouchHandlerScrollToTopHandlerView : public farview::device::ScrollView,
                                                  public farview::device::ScrollViewDelegate {
 public:
  // A zero-frame scroll view reporting to `responder` (not owned), made its own delegate.
  static std::shared_ptr<TesseraTouchHandlerScrollToTopHandlerView> initWithGestureResponder(
      Tessera::GestureResponder* responder);

  // The responder must be set; calls its onScrollToTop and answers no.
  bool scrollViewShouldScrollToTop(farview::device::ScrollView& scrollView) override;

  explicit TesseraTouchHandlerScrollToTopHandlerView(Tessera::GestureResponder* responder);

 private:
  Tessera::GestureResponder* _gestureResponder;  // not owned
};
