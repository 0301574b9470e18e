#include "app/ads/AdView.h"

std::shared_ptr<AdView> AdView::make(farview::device::Rect frame) {
  auto view = std::make_shared<AdView>(frame);
  view->awakeFromNib();
  return view;
}

AdView::AdView(farview::device::Rect frame) : View(frame) {}

AdView::~AdView() { removeObservers(this); }

void AdView::awakeFromNib() {
  // The observer is held by this strip itself, so it goes with it.
  addHiddenObserver(self(), [](farview::device::View& view, bool hidden) {
    if (hidden) static_cast<AdView&>(view).set_sub_view(nullptr);
  });
}

void AdView::set_sub_view(std::shared_ptr<farview::device::View> view) {
  if (view == m_subView) return;
  if (view) addSubview(view);
  // The previous view leaves the strip, unless the new one is the same view moved in again.
  if (m_subView && m_subView->superview() == this) m_subView->removeFromSuperview();
  m_subView = std::move(view);
}
