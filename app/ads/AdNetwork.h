#pragma once
// One ad network as the mediation sees it (the base of every adapter): its weight, its account key, the
// network's own banner view (`sub_view`) and the view the strip shows (`view`), whether an ad is ready
// and whether its last ad has been shown. Adapters override `loadAd` to start a fetch and report a
// ready ad with `adLoaded`.
// Threads: main thread, except `adLoaded`, which may be called from any thread and moves itself to the
// main loop. The manager keeps every adapter in its cache for its whole life; `ad_manager` is not owned.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/ui/View.h"

class AdNetworkManager;

class AdNetwork : public std::enable_shared_from_this<AdNetwork> {
 public:
  AdNetwork(AdNetworkManager& manager, std::string key);
  virtual ~AdNetwork();
  AdNetwork(const AdNetwork&) = delete;
  AdNetwork& operator=(const AdNetwork&) = delete;

  // The adapter's class name, as the configuration, the log and the metrics name it.
  virtual const char* className() const { return "AdNetwork"; }

  // Starts fetching a new ad from the network; nothing in the base class.
  virtual void loadAd() {}
  // Reports at once an ad that is ready and not shown yet; otherwise fetches a new one.
  void getNewAd();
  // The adapter has an ad ready: `ad_ready`, then the manager's `adLoaded`. Any thread.
  void adLoaded();

  std::int64_t fillRate() const { return m_fillRate; }
  void setFillRate(std::int64_t fillRate) { m_fillRate = fillRate; }
  const std::string& key() const { return m_key; }
  const std::shared_ptr<farview::device::View>& view() const { return m_view; }
  const std::shared_ptr<farview::device::View>& sub_view() const { return m_subView; }
  bool ad_ready() const { return m_adReady; }
  bool ad_displayed() const { return m_adDisplayed; }
  void setAd_displayed(bool displayed) { m_adDisplayed = displayed; }
  // Told every change of "ad_ready", with the new value.
  void observeAdReady(std::function<void(bool)> observer) { m_readyObservers.push_back(std::move(observer)); }

 protected:
  void setAdReady(bool ready);

  AdNetworkManager* const m_manager;  // not owned; outlives the adapter
  std::shared_ptr<farview::device::View> m_subView;
  std::shared_ptr<farview::device::View> m_view;

 private:
  std::int64_t m_fillRate = 0;
  bool m_adReady = false;
  bool m_adDisplayed = true;
  const std::string m_key;
  std::vector<std::function<void(bool)>> m_readyObservers;
};
