#pragma once
// The AdMob adapter: the network's banner (728 x 90 centred in the strip on a pad, 320 x 50 at the
// strip's origin on a phone) with the configured key as its ad unit, fetched with the configured test
// devices; its callbacks become the manager's events. Opening full-screen content counts as a click and
// pauses loading until it is dismissed; leaving the application counts as a click.
// Threads: main thread only (the banner client calls back there).

#include <memory>

#include "app/ads/AdNetwork.h"
#include "device/ads/BannerClient.h"

class AdMobAdNetwork : public AdNetwork, public farview::device::BannerClientDelegate {
 public:
  static constexpr const char* kClassName = "AdMobAdNetwork";

  AdMobAdNetwork(AdNetworkManager& manager, std::string key);
  ~AdMobAdNetwork() override;

  const char* className() const override { return kClassName; }
  void loadAd() override;
  farview::device::BannerClient& banner() const { return *m_banner; }

  // The banner's callbacks (a banner that is not the adapter's own may call them too).
  void bannerDidReceiveAd(farview::device::BannerClient& banner) override;
  void bannerDidFail(farview::device::BannerClient& banner, int code) override;
  void bannerWillPresentFullScreen(farview::device::BannerClient& banner) override;
  void bannerDidDismissFullScreen(farview::device::BannerClient& banner) override;
  void bannerWillLeaveApplication(farview::device::BannerClient& banner) override;

 private:
  std::unique_ptr<farview::device::BannerClient> m_banner;
};
