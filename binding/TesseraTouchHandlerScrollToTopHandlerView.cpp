/*
 * Builds the scroll-to-top catcher and answers the system's scroll-to-top question by notifying
 * the gesture responder.
 */
#include "binding/TesseraTouchHandlerScrollToTopHandlerView.h"

#include "engine/platform/Base.h"
#include "engine/view/GestureResponder.h"

std::shared_ptr<TesseraTouchHandlerScrollToTopHandlerView> TesseraTouchHandlerScrollToTopHandlerView::initWithGestureResponder(
    Tessera::GestureResponder* responder) {
  auto view = std::make_shared<TesseraTouchHandlerScrollToTopHandlerView>(responder);
  // This is done after construction, because the view can only name itself as delegate once its
  // shared pointer exists.
  view->setDelegate(view);
  return view;
}

TesseraTouchHandlerScrollToTopHandlerView::TesseraTouchHandlerScrollToTopHandlerView(Tessera::GestureResponder* responder)
    : ScrollView(farview::device::Rect()), _gestureResponder(responder) {}

bool TesseraTouchHandlerScrollToTopHandlerView::scrollViewShouldScrollToTop(farview::device::ScrollView&) {
  TESSERA_NON_NULL(_gestureResponder)->onScrollToTop();
  // Answering false keeps this scroll view from moving; only the responder acts on the gesture.
  return false;
}
