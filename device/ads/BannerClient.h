#pragma once
// A banner-ad client of one ad network, as the application's ad adapters see it: a banner view of the
// network's size made with an account key, a fetch, and the callbacks (ad received, failure with a code,
// click-through, full-screen content shown and dismissed, leaving the application). The stand-ins below
// are a scripted client (tests) and a client that fetches banners over HTTPS (the demo); no network's
// own SDK is used.
// Threads: main thread only; every callback runs on the main loop, never inside `fetch`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/ui/Geometry.h"
#include "device/ui/ImageView.h"

namespace farview::device {

class BannerClient;
class ViewController;

// The failure codes a banner client reports.
namespace banner_error {
inline constexpr int kNoConnection = 1;
inline constexpr int kNoAd = 2;
inline constexpr int kTimedOut = 3;
inline constexpr int kServerError = 4;
inline constexpr int kUnknown = 8;
}  // namespace banner_error

// What a banner client tells its delegate. The delegate is not owned; its owner clears it before it dies.
class BannerClientDelegate {
 public:
  virtual void bannerDidReceiveAd(BannerClient& banner) {}
  virtual void bannerDidFail(BannerClient& banner, int code) {}
  // The person tapped the ad through to its target.
  virtual void bannerWasClicked(BannerClient& banner) {}
  virtual void bannerWillPresentFullScreen(BannerClient& banner) {}
  virtual void bannerDidDismissFullScreen(BannerClient& banner) {}
  virtual void bannerWillLeaveApplication(BannerClient& banner) {}

 protected:
  ~BannerClientDelegate() = default;
};

// What an adapter asks for when it makes its banner.
struct BannerSpec {
  std::string network;  // the adapter's name, e.g. "AdMobAdNetwork"
  std::string key;      // the account key: ad unit or application identifier
  Size size;            // the network's banner size in points
  ViewController* presenter = nullptr;  // presents the network's full-screen content; not owned
};

// The banner's view: shows the fetched picture and turns a tap into a call of `onTap`. A person knows it
// as "Advertisement".
class BannerView : public ImageView {
 public:
  explicit BannerView(Rect frame) : ImageView(frame) {
    setUserInteractionEnabled(true);
    setAccessibilityLabel("Advertisement");
  }
  std::function<void()> onTap;
  void touchesEnded(const TouchSet& touches) override;
};

class BannerClient {
 public:
  explicit BannerClient(BannerSpec spec);
  virtual ~BannerClient();
  BannerClient(const BannerClient&) = delete;
  BannerClient& operator=(const BannerClient&) = delete;

  const BannerSpec& spec() const { return m_spec; }
  // The banner view, of the size `BannerSpec` gives, at (0, 0).
  const std::shared_ptr<BannerView>& view() const { return m_view; }
  BannerClientDelegate* delegate() const { return m_delegate; }
  void setDelegate(BannerClientDelegate* delegate) { m_delegate = delegate; }
  // Starts fetching an ad; a fetch still running is abandoned. `testDevices`: the devices the network
  // is told to serve test ads to.
  virtual void fetch(const std::vector<std::string>& testDevices) = 0;

 protected:
  const BannerSpec m_spec;
  std::shared_ptr<BannerView> m_view;
  BannerClientDelegate* m_delegate = nullptr;
};

// Makes the banner clients of the ad networks.
class BannerClientFactory {
 public:
  virtual ~BannerClientFactory() = default;
  virtual std::unique_ptr<BannerClient> makeBanner(const BannerSpec& spec) = 0;
};

}  // namespace farview::device
