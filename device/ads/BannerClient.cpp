#include "device/ads/BannerClient.h"

#include "device/ui/Touch.h"

namespace farview::device {

void BannerView::touchesEnded(const TouchSet& touches) {
  // A tap: the finger lifts inside the banner.
  if (!onTap || touches.empty()) return;
  if (!pointInside(touches.front()->locationInView(this))) return;
  auto call = onTap;  // the call may replace onTap
  call();
}

BannerClient::BannerClient(BannerSpec spec)
    : m_spec(std::move(spec)), m_view(View::make<BannerView>(Rect(0, 0, m_spec.size.width, m_spec.size.height))) {}

BannerClient::~BannerClient() { m_view->onTap = nullptr; }

}  // namespace farview::device
