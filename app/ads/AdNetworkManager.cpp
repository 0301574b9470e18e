/*
 * Runs the weighted rotation of ad networks on the main loop. `loadNetworks` builds the list from
 * the cached adapters and sets up the refresh timer. `loadAd` picks a network with
 * `selectAdNetwork`, arms a five-second time-out and asks the adapter for an ad. An arrival
 * through `adLoaded` shows the ad and sends a metric. A failure or time-out through `adLoadFailed`
 * drops that network from the available list until an ad is shown. Every timer and posted call
 * holds the manager through a weak pointer, so none runs once the manager is gone.
 */
#include "app/ads/AdNetworkManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <random>

#include "app/ads/AdMobAdNetwork.h"
#include "app/ads/ConfigInteger.h"
#include "app/ads/GreyStripeAdNetwork.h"
#include "binding/UrlEncode.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/NotificationCenter.h"
#include "device/ui/UiThread.h"

namespace {

// The longest refresh period the main loop's timers hold without overflowing their clock; a longer
// one is held here (it then never fires in practice).
constexpr double kMaxTimerSeconds = 4.0e9;
// A weight above this is held here, so that the 64-bit totals of any list cannot overflow.
constexpr std::int64_t kMaxWeight = std::int64_t{1} << 40;

// Gives a printable name even for a null choice.
std::string nameOf(const AdNetwork* network) { return network ? network->className() : "(null)"; }

}  // namespace

std::shared_ptr<AdNetworkManager> AdNetworkManager::make(AdContext context, std::shared_ptr<AdView> adView,
                                                         farview::device::ViewController* rootController) {
  // `observeApplication` needs `weak_from_this`, which only works once a `shared_ptr` owns the
  // manager, so it cannot run inside the constructor.
  auto manager = std::make_shared<AdNetworkManager>(std::move(context), std::move(adView), rootController);
  manager->observeApplication();
  return manager;
}

// `m_metrics` reads `m_context.https` after `m_context` has been moved into place; this depends on
// `m_context` being declared before `m_metrics`.
AdNetworkManager::AdNetworkManager(AdContext context, std::shared_ptr<AdView> adView,
                                   farview::device::ViewController* rootController)
    : m_context(std::move(context)),
      m_adView(std::move(adView)),
      m_rootController(rootController),
      m_metrics(m_context.https, *m_context.loop) {
  FARVIEW_CHECK(m_context.loop != nullptr);
  FARVIEW_CHECK(m_context.banners != nullptr);
  FARVIEW_CHECK(m_adView != nullptr);
  // Clipping keeps a banner wider than the strip from drawing outside it.
  m_adView->setClipsToBounds(true);
}

AdNetworkManager::~AdNetworkManager() {
  // Stop observing and end both timers first: nothing may call into a manager that is going.
  if (m_context.notifications) m_context.notifications->removeObserver(m_observerToken.get());
  if (m_refreshTimer) m_refreshTimer->invalidate();
  cancelLoadTimeout();
  // The adapters are released after every timer that could name one has been invalidated.
  m_currentNetwork = nullptr;
  m_availableAdNetworks.clear();
  m_adNetworks.clear();
}

void AdNetworkManager::observeApplication() {
  if (!m_context.notifications) return;
  namespace names = farview::device::notification_names;
  std::weak_ptr<AdNetworkManager> weak = weak_from_this();
  // A resigned or reactivated application changes `m_appInactive`, which `can_refresh` reads; a
  // notification that arrives after the manager is gone finds the weak pointer expired and does
  // nothing.
  m_context.notifications->addObserver(m_observerToken, names::kWillResignActive, [weak](const auto&) {
    if (auto self = weak.lock()) self->m_appInactive = true;
  });
  m_context.notifications->addObserver(m_observerToken, names::kDidBecomeActive, [weak](const auto&) {
    if (auto self = weak.lock()) self->m_appInactive = false;
  });
}

void AdNetworkManager::log(const std::string& line) const {
  if (m_context.log) {
    m_context.log(line);
  } else {
    // Without a log sink, each line goes to standard error with a line end added.
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::shared_ptr<AdNetwork> AdNetworkManager::makeAdapter(const std::string& name, const std::string& key) {
  // The fixed table of adapter classes.
  if (name == AdMobAdNetwork::kClassName) return std::make_shared<AdMobAdNetwork>(*this, key);
  if (name == GreyStripeAdNetwork::kClassName) return std::make_shared<GreyStripeAdNetwork>(*this, key);
  // An unknown name yields null; `loadNetworks` filters names first, so it never receives null.
  return nullptr;
}

void AdNetworkManager::loadNetworks(const Json::Value& configuration) {
  FARVIEW_UI_THREAD();
  m_adNetworks.clear();
  m_availableAdNetworks.clear();
  m_totalPercentage = 0;
  // A non-object configuration is read as having no "networks", which gives an empty list, no
  // timer and a `loadAd` with no weight.
  const Json::Value none;
  const Json::Value& networks = configuration.isObject() ? configuration["networks"] : none;
  if (networks.isArray()) {
    for (const Json::Value& entry : networks) {
      // Entries that are not objects with a string "name", or that name an unknown class, are
      // skipped without any log line.
      if (!entry.isObject() || !entry["name"].isString()) continue;
      const std::string name = entry["name"].asString();
      if (name != AdMobAdNetwork::kClassName && name != GreyStripeAdNetwork::kClassName) continue;
      std::shared_ptr<AdNetwork> network;
      auto cached = m_adCache.find(name);
      if (cached != m_adCache.end()) {
        // An adapter made by an earlier configuration is reused with its original key, and a new
        // "key" is ignored; only its weight is updated.
        network = cached->second;  // keeps the key it was made with
      } else {
        // A missing or non-string "key" gives an empty key.
        network = makeAdapter(name, entry["key"].isString() ? entry["key"].asString() : std::string());
        m_adCache[name] = network;
        // A first ad is fetched before the network is first chosen.
        network->loadAd();
      }
      // A weight that is absent or unreadable counts as 0, and negative weights become 0; an
      // adapter of weight 0 is listed but is never chosen.
      const std::int64_t weight = configInteger(entry["weight"]).value_or(0);
      network->setFillRate(std::clamp<std::int64_t>(weight, 0, kMaxWeight));
      addAdNetwork(network);
    }
  }
  m_availableTotalPercentage = m_totalPercentage;
  // Each configuration replaces the refresh timer, so at most one timer runs.
  if (m_refreshTimer) m_refreshTimer->invalidate();
  m_refreshTimer.reset();
  if (m_totalPercentage > 0) {
    // The period is read only when some weight is positive; otherwise it keeps the value from the
    // last configuration that had weight.
    m_refreshInterval = configuration.isObject() ? configInteger(configuration["refresh"]).value_or(0) : 0;
    // A period below a second would be a storm of loads: no refresh then.
    if (m_refreshInterval >= 1) {
      const double seconds = std::min(static_cast<double>(m_refreshInterval), kMaxTimerSeconds);
      std::weak_ptr<AdNetworkManager> weak = weak_from_this();
      // The timer repeats every period; it calls `loadAd`, which does nothing while `can_refresh`
      // is false.
      m_refreshTimer = loop().addTimer(seconds, true, [weak] {
        if (auto self = weak.lock()) self->loadAd();
      });
    }
  }
  // The first choice happens at once, without waiting for the timer.
  loadAd();
}

void AdNetworkManager::addAdNetwork(const std::shared_ptr<AdNetwork>& network) {
  m_adNetworks.push_back(network);
  m_availableAdNetworks.push_back(network);
  m_totalPercentage += network->fillRate();
  // The cache entry is (re)written under the adapter's class name.
  m_adCache[network->className()] = network;
}

bool AdNetworkManager::can_refresh() const {
  // Any one pause (inactive app, hidden strip, full-screen ad, ignore flag, keyboard) stops all
  // choosing and showing.
  return !m_appInactive && !m_adView->isHidden() && !m_adFullscreen && !m_ignoreRefresh && !m_keyboardPause;
}

void AdNetworkManager::resetAvailable() {
  m_availableAdNetworks = m_adNetworks;
  m_availableTotalPercentage = m_totalPercentage;
}

AdNetwork* AdNetworkManager::selectAdNetwork() {
  // When every network has failed (or there is no weight), null is returned and the available list
  // is refilled, so the next call chooses among all the networks again.
  if (m_availableTotalPercentage < 1) {
    resetAvailable();
    return nullptr;
  }
  std::uint32_t drawn;
  if (m_context.random) {
    drawn = m_context.random();
  } else {
    static std::random_device device;
    drawn = static_cast<std::uint32_t>(device());
  }
  // Example with weights 30 and 70 (total 100): a draw of 1234 gives r = 34; the running sum 30 is
  // not above 34 and 100 is, so the second network is chosen.
  const std::uint64_t r = drawn % static_cast<std::uint64_t>(m_availableTotalPercentage);
  std::uint64_t sum = 0;
  for (const auto& network : m_availableAdNetworks) {
    sum += static_cast<std::uint64_t>(network->fillRate());
    if (sum > r) return network.get();
  }
  // The last configured network is returned if the running sum never exceeds r.
  return m_adNetworks.empty() ? nullptr : m_adNetworks.back().get();
}

void AdNetworkManager::loadAd() {
  FARVIEW_UI_THREAD();
  // A paused manager leaves the current network and any time-out as they are.
  if (!can_refresh()) return;
  AdNetwork* choice = selectAdNetwork();
  log("Ad Network " + nameOf(choice) + " selected");
  // Every choice awaits its own fetch: the time-out of an earlier one ends here.
  cancelLoadTimeout();
  m_currentNetwork = choice;
  // A choice of none after failures waits as long before the next choice; with no weight at all there
  // is nothing to wait for.
  if (choice != nullptr || m_totalPercentage > 0) startLoadTimeout(choice);
  // `getNewAd` may report an ad held from earlier at once, which re-enters `adLoaded` before this
  // call returns.
  if (choice != nullptr) choice->getNewAd();
}

void AdNetworkManager::startLoadTimeout(AdNetwork* network) {
  std::weak_ptr<AdNetworkManager> weak = weak_from_this();
  m_adLoadTimeout = loop().postDelayed(std::chrono::duration_cast<farview::device::MainLoop::Clock::duration>(
                                           std::chrono::duration<double>(kLoadTimeoutSeconds)),
                                       [weak, network] {
                                         // The time-out captures the network it was armed for, so
                                         // a later choice is not blamed.
                                         if (auto self = weak.lock()) self->adLoadTimeout(network);
                                       });
}

void AdNetworkManager::cancelLoadTimeout() {
  if (m_adLoadTimeout) m_adLoadTimeout->invalidate();
  m_adLoadTimeout.reset();
}

bool AdNetworkManager::hasRefreshTimer() const { return m_refreshTimer && m_refreshTimer->isValid(); }

bool AdNetworkManager::hasLoadTimeout() const { return m_adLoadTimeout && m_adLoadTimeout->isValid(); }

void AdNetworkManager::adLoadTimeout(AdNetwork* network) {
  // The fired timer is dropped before the failure handling re-arms another.
  m_adLoadTimeout.reset();
  adLoadFailed(network);
}

void AdNetworkManager::adLoaded(AdNetwork& network) {
  if (!loop().isLoopThread()) {
    std::weak_ptr<AdNetworkManager> weak = weak_from_this();
    std::weak_ptr<AdNetwork> weakNetwork = network.weak_from_this();
    // Both the manager and the adapter are held weakly, and the call is dropped if either is gone
    // when it runs.
    loop().post([weak, weakNetwork] {
      auto self = weak.lock();
      auto adapter = weakNetwork.lock();
      if (self && adapter) self->adLoaded(*adapter);
    });
    return;
  }
  log(std::string("Ad ready for ") + network.className());
  // A late ad from a network that is no longer current keeps `ad_ready`, and its next `getNewAd`
  // shows it without a fetch.
  if (&network != m_currentNetwork) return;  // stays ready for the network's next turn
  // The awaited fetch has arrived.
  cancelLoadTimeout();
  // While paused the ad is held, ready, for the network's next turn.
  if (!can_refresh()) return;
  log(std::string("Ad displaying for ") + network.className());
  // A shown ad puts every failed network back into the rotation.
  resetAvailable();
  // Marking the ad as displayed makes the next `getNewAd` fetch a fresh one.
  network.setAd_displayed(true);
  m_adView->set_sub_view(network.view());
  adShown(network);
}

void AdNetworkManager::adLoadFailed(AdNetwork* network) {
  FARVIEW_UI_THREAD();
  if (network != nullptr) {
    auto it = std::find_if(m_availableAdNetworks.begin(), m_availableAdNetworks.end(),
                           [network](const auto& n) { return n.get() == network; });
    // Only a removal takes its weight away: the callback and the time-out of one fetch remove it once.
    if (it != m_availableAdNetworks.end()) {
      // Removing the network subtracts its weight from the available total, which keeps that total
      // equal to the sum over the available list.
      m_availableAdNetworks.erase(it);
      m_availableTotalPercentage -= network->fillRate();
    }
  }
  // Restarting the refresh period from now means the timer does not fire soon after the retry
  // posted below.
  if (m_refreshTimer) loop().setNextFiring(m_refreshTimer, static_cast<double>(std::min<double>(m_refreshInterval, kMaxTimerSeconds)));
  postLoadAd();
}

void AdNetworkManager::postLoadAd() {
  std::weak_ptr<AdNetworkManager> weak = weak_from_this();
  // The next choice runs on a later turn of the loop, not inside the adapter's callback or the
  // time-out that reported the failure.
  loop().post([weak] {
    if (auto self = weak.lock()) self->loadAd();
  });
}

void AdNetworkManager::adShown(AdNetwork& network) {
  // An empty service address sends no metric and builds no URL.
  if (m_context.serviceBaseAddress.empty()) return;
  report_metric(m_context.serviceBaseAddress + "/ad_shown", network.className());
}

void AdNetworkManager::adClicked(AdNetwork& network) {
  if (m_context.serviceBaseAddress.empty()) return;
  report_metric(m_context.serviceBaseAddress + "/ad_click", network.className());
}

void AdNetworkManager::report_metric(const std::string& baseUrl, const std::string& network) {
  if (m_context.serviceBaseAddress.empty()) return;
  // For example, "<base>/ad_shown?network=AdMobAdNetwork&country_code=en_US&version=" plus the
  // escaped bundle version; an empty locale is sent as "en_US".
  const std::string locale = m_context.localeIdentifier.empty() ? "en_US" : m_context.localeIdentifier;
  const std::string url = baseUrl + "?network=" + urlEncode(network) + "&country_code=" + urlEncode(locale) +
                          "&version=" + urlEncode(m_context.bundleVersion);
  // An injected sender replaces the HTTPS client; without one, `m_metrics` sends nothing when
  // `https` is null.
  if (m_context.sendRequest) {
    m_context.sendRequest(url);
  } else {
    m_metrics.get(url);
  }
}
