/*
 * Adapts one network's banner client to the mediation by building the network's banner for the
 * device's idiom, fetching into it on `loadAd` with the configured test devices, and turning its
 * delegate callbacks into the manager's events. The constructor places the banner and makes it
 * both `sub_view` and `view`. A received ad from its own banner becomes `adLoaded`, and a failure
 * from any banner becomes `adLoadFailed`.
 */
#include "app/ads/AdMobAdNetwork.h"

#include "app/ads/AdNetworkManager.h"
#include "app/ads/BannerSizes.h"

using farview::device::BannerClient;
using farview::device::DeviceProfile;

AdMobAdNetwork::AdMobAdNetwork(AdNetworkManager& manager, std::string key) : AdNetwork(manager, std::move(key)) {
  const AdContext& context = manager.context();
  const farview::device::Size size = bannerSizeFor(context.idiom);
  // The banner client gets the class name, the configured key, the idiom's size and the root
  // controller that presents full-screen content.
  m_banner = context.banners->makeBanner({kClassName, this->key(), size, manager.root_controller()});
  const auto& banner = m_banner->view();
  if (context.idiom == DeviceProfile::Idiom::Pad) {
    // On a pad the banner is centred horizontally in the strip; a 768-wide strip gives x = (768 -
    // 728) / 2 = 20.
    const double stripWidth = manager.ad_view().bounds().size.width;
    banner->setFrame(farview::device::Rect((stripWidth - size.width) / 2, 0, size.width, size.height));
  } else {
    banner->setFrame(farview::device::Rect(0, 0, size.width, size.height));
  }
  banner->setAutoresizingMask(farview::device::autoresizing::kFlexibleLeftMargin |
                              farview::device::autoresizing::kFlexibleRightMargin);
  // From here the banner's callbacks reach this adapter.
  m_banner->setDelegate(this);
  m_subView = banner;
  m_view = banner;
}

// Detaching the delegate keeps the banner from calling into an adapter that is being destroyed.
AdMobAdNetwork::~AdMobAdNetwork() { m_banner->setDelegate(nullptr); }

void AdMobAdNetwork::loadAd() {
  AdNetwork::loadAd();
  m_banner->fetch(m_manager->context().testDeviceIdentifiers);
}

void AdMobAdNetwork::bannerDidReceiveAd(BannerClient& banner) {
  // Only this adapter's own banner counts.
  if (banner.view() == m_subView) adLoaded();
}

// The error code is not used.
void AdMobAdNetwork::bannerDidFail(BannerClient&, int) { m_manager->adLoadFailed(this); }

void AdMobAdNetwork::bannerWillPresentFullScreen(BannerClient&) {
  m_manager->adClicked(*this);
  // The manager's full-screen flag makes `can_refresh` false until the dismissal.
  m_manager->adEnterFullscreen();
}

void AdMobAdNetwork::bannerDidDismissFullScreen(BannerClient&) { m_manager->adExitFullscreen(); }

void AdMobAdNetwork::bannerWillLeaveApplication(BannerClient&) { m_manager->adClicked(*this); }
