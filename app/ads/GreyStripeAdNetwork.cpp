/*
 * Builds one banner ad adapter: the constructor asks the manager's context for a banner client of
 * the device's size, registers itself as its delegate and wraps the banner's view in a container
 * centred in the manager's ad strip. A load starts a fetch. The banner's callbacks are passed on
 * to the manager: a received ad, a click and full-screen entry and exit. A failure code is only
 * turned into log text.
 */
#include "app/ads/GreyStripeAdNetwork.h"

#include "app/ads/AdNetworkManager.h"
#include "app/ads/BannerSizes.h"

using farview::device::BannerClient;

GreyStripeAdNetwork::GreyStripeAdNetwork(AdNetworkManager& manager, std::string key)
    : AdNetwork(manager, std::move(key)) {
  const AdContext& context = manager.context();
  const farview::device::Size size = bannerSizeFor(context.idiom);
  m_banner = context.banners->makeBanner({kClassName, this->key(), size, manager.root_controller()});
  // The adapter is the delegate, so the banner's answers arrive at the callbacks below.
  m_banner->setDelegate(this);
  m_subView = m_banner->view();
  const double stripWidth = manager.ad_view().bounds().size.width;
  // The container sits at the strip's top, centred: a strip 480 wide and a banner 320 wide give x
  // = (480 - 320) / 2 = 80.
  auto container = farview::device::View::make(
      farview::device::Rect((stripWidth - size.width) / 2, 0, size.width, size.height));
  m_subView->setFrame(farview::device::Rect(0, 0, size.width, size.height));
  container->addSubview(m_subView);
  // The banner keeps its fixed size, and the flexible left and right margins keep the container
  // centred when the strip's width changes.
  container->setAutoresizesSubviews(false);
  container->setAutoresizingMask(farview::device::autoresizing::kFlexibleLeftMargin |
                                 farview::device::autoresizing::kFlexibleRightMargin);
  m_view = container;
}

// The delegate is cleared here; the banner itself is destroyed only after this body, along with
// the other members.
GreyStripeAdNetwork::~GreyStripeAdNetwork() { m_banner->setDelegate(nullptr); }

void GreyStripeAdNetwork::loadAd() {
  AdNetwork::loadAd();
  // The answer comes back through bannerDidReceiveAd or bannerDidFail.
  m_banner->fetch({});
}

const char* GreyStripeAdNetwork::errorMessage(int code) {
  switch (code) {
    case 1: return "Error: No network connection available.";
    case 2: return "Error: No ad available from server.";
    case 3: return "Error: Fetch request timed out.";
    case 4: return "Error: Greystripe returned a server error.";
    case 5: return "Error: Invalid or missing application identifier.";
    case 6: return "Error: Previously fetched ad expired.";
    case 7: return "Error: Too many requests too quickly.";
    case 8: return "Error: An unknown error has occurred.";
    // Any code outside 1 to 8 falls through to this text.
    default: return "An invalid error code was returned. Thats really bad!";
  }
}

void GreyStripeAdNetwork::bannerDidReceiveAd(BannerClient&) { adLoaded(); }

// Nothing reaches the manager: its load time-out treats the silence as the failure.
void GreyStripeAdNetwork::bannerDidFail(BannerClient&, int code) {
  m_manager->log(std::string("Greystripe failed with error: ") + errorMessage(code));
}

void GreyStripeAdNetwork::bannerWasClicked(BannerClient&) { m_manager->adClicked(*this); }

void GreyStripeAdNetwork::bannerWillPresentFullScreen(BannerClient&) { m_manager->adEnterFullscreen(); }

void GreyStripeAdNetwork::bannerDidDismissFullScreen(BannerClient&) { m_manager->adExitFullscreen(); }
