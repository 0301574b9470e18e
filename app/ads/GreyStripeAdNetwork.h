#pragma once
// The GreyStripe adapter: the network's leaderboard banner (pad) or mobile banner (phone, 320 x 50)
// inside a container of the banner's size centred in the strip, with the configured key as the
// application identifier. A failed fetch only writes its reason to the log; the manager's load time-out
// treats the silence as the failure.
// Threads: main thread only (the banner client calls back there).

#include <memory>

#include "app/ads/AdNetwork.h"
#include "device/ads/BannerClient.h"

class GreyStripeAdNetwork : public AdNetwork, public farview::device::BannerClientDelegate {
 public:
  static constexpr const char* kClassName = "GreyStripeAdNetwork";

  GreyStripeAdNetwork(AdNetworkManager& manager, std::string key);
  ~GreyStripeAdNetwork() override;

  const char* className() const override { return kClassName; }
  void loadAd() override;
  farview::device::BannerClient& banner() const { return *m_banner; }

  // The log text of a failure code.
  static const char* errorMessage(int code);

  // The banner's callbacks (a banner that is not the adapter's own may call them too).
  void bannerDidReceiveAd(farview::device::BannerClient& banner) override;
  void bannerDidFail(farview::device::BannerClient& banner, int code) override;
  void bannerWasClicked(farview::device::BannerClient& banner) override;
  void bannerWillPresentFullScreen(farview::device::BannerClient& banner) override;
  void bannerDidDismissFullScreen(farview::device::BannerClient& banner) override;

 private:
  std::unique_ptr<farview::device::BannerClient> m_banner;
};
