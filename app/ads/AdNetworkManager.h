#pragma once
// The ad mediation: turns the service's "ad_networks" configuration into adapters (kept in a cache for
// the manager's life and reused by later configurations), picks one at random by weight, asks it for an
// ad, gives it five seconds, shows the ad in the strip when it arrives, rotates on a refresh timer,
// skips networks that failed until one succeeds, and reports each shown ad and each click to the
// service ("/ad_shown", "/ad_click").
// Threads: main thread only, except `adLoaded`, which moves itself to the main loop when called from
// another thread. Timers and posted calls hold the manager weakly; its end invalidates both timers, and
// metric requests still running end with it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "app/ads/AdContext.h"
#include "app/ads/AdNetwork.h"
#include "app/ads/AdView.h"
#include "app/ads/FireAndForget.h"

namespace farview::device {
class Timer;
class ViewController;
}  // namespace farview::device

class AdNetworkManager : public std::enable_shared_from_this<AdNetworkManager> {
 public:
  static constexpr double kLoadTimeoutSeconds = 5;

  // initWithAdView:andRootController:. `adView` is not owned; `rootController` (not owned) presents the
  // networks' full-screen content.
  static std::shared_ptr<AdNetworkManager> make(AdContext context, std::shared_ptr<AdView> adView,
                                                farview::device::ViewController* rootController);
  AdNetworkManager(AdContext context, std::shared_ptr<AdView> adView, farview::device::ViewController* rootController);
  ~AdNetworkManager();
  AdNetworkManager(const AdNetworkManager&) = delete;
  AdNetworkManager& operator=(const AdNetworkManager&) = delete;

  // Rebuilds the network list from an "ad_networks" object (a missing or malformed one: no networks).
  void loadNetworks(const Json::Value& configuration);
  bool active() const { return !m_adNetworks.empty(); }
  // When refreshing may go on, chooses a network and asks it for an ad.
  void loadAd();
  bool can_refresh() const;
  // The owner pauses loading while its screen is not visible ...
  void setIgnore_refresh(bool ignore) { m_ignoreRefresh = ignore; }
  bool ignore_refresh() const { return m_ignoreRefresh; }
  // ... and while the keyboard is up; either pauses.
  void setKeyboardPause(bool paused) { m_keyboardPause = paused; }
  bool keyboardPause() const { return m_keyboardPause; }
  // The weighted choice among the networks that did not fail since the last shown ad; null when all
  // did (the next choice starts afresh).
  AdNetwork* selectAdNetwork();

  // Adapter events.
  void adLoaded(AdNetwork& network);
  void adLoadFailed(AdNetwork* network);
  void addAdNetwork(const std::shared_ptr<AdNetwork>& network);
  void adEnterFullscreen() { m_adFullscreen = true; }
  void adExitFullscreen() { m_adFullscreen = false; }
  // Metrics for the network that shows the ad, or that reports the click.
  void adShown(AdNetwork& network);
  void adClicked(AdNetwork& network);
  // Sends "<base>?network=..&country_code=..&version=.." (values escaped); forgets the answer.
  void report_metric(const std::string& baseUrl, const std::string& network);

  AdView& ad_view() const { return *m_adView; }
  farview::device::ViewController* root_controller() const { return m_rootController; }
  const AdContext& context() const { return m_context; }
  farview::device::MainLoop& loop() const { return *m_context.loop; }
  void log(const std::string& line) const;

  // State, for the owner and for tests.
  AdNetwork* current_network() const { return m_currentNetwork; }
  const std::vector<std::shared_ptr<AdNetwork>>& ad_networks() const { return m_adNetworks; }
  const std::vector<std::shared_ptr<AdNetwork>>& available_ad_networks() const { return m_availableAdNetworks; }
  std::int64_t total_percentage() const { return m_totalPercentage; }
  std::int64_t available_total_percentage() const { return m_availableTotalPercentage; }
  std::int64_t refresh_interval() const { return m_refreshInterval; }
  bool hasRefreshTimer() const;
  bool hasLoadTimeout() const;
  bool ad_fullscreen() const { return m_adFullscreen; }
  bool app_inactive() const { return m_appInactive; }
  std::size_t metricsInFlight() const { return m_metrics.inFlight(); }

 private:
  void observeApplication();
  std::shared_ptr<AdNetwork> makeAdapter(const std::string& name, const std::string& key);
  void startLoadTimeout(AdNetwork* network);
  void cancelLoadTimeout();
  void adLoadTimeout(AdNetwork* network);
  void resetAvailable();
  void postLoadAd();

  AdContext m_context;
  std::vector<std::shared_ptr<AdNetwork>> m_adNetworks;  // in configuration order
  std::map<std::string, std::shared_ptr<AdNetwork>> m_adCache;  // class name -> adapter, for life
  std::shared_ptr<AdView> m_adView;
  AdNetwork* m_currentNetwork = nullptr;  // one of the cache's
  std::int64_t m_totalPercentage = 0;
  std::int64_t m_availableTotalPercentage = 0;
  std::int64_t m_refreshInterval = 0;
  std::shared_ptr<farview::device::Timer> m_refreshTimer;
  std::shared_ptr<farview::device::Timer> m_adLoadTimeout;
  bool m_appInactive = false;
  bool m_adFullscreen = false;
  bool m_ignoreRefresh = false;
  bool m_keyboardPause = false;
  std::vector<std::shared_ptr<AdNetwork>> m_availableAdNetworks;
  farview::device::ViewController* const m_rootController;
  FireAndForget m_metrics;  // before the end of the manager's fields: cancelled first
  std::shared_ptr<const void> m_observerToken = std::make_shared<int>(0);  // the notification observations
};
