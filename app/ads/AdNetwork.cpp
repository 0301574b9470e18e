#include "app/ads/AdNetwork.h"

#include "app/ads/AdNetworkManager.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/WeakCall.h"

AdNetwork::AdNetwork(AdNetworkManager& manager, std::string key) : m_manager(&manager), m_key(std::move(key)) {}

AdNetwork::~AdNetwork() { m_manager->log("Shouldn't happen but ad net work was dealloc"); }

void AdNetwork::getNewAd() {
  if (m_adReady && !m_adDisplayed) {
    // An ad fetched earlier and not shown yet.
    adLoaded();
    return;
  }
  setAdReady(false);
  m_adDisplayed = false;
  loadAd();
}

void AdNetwork::adLoaded() {
  farview::device::MainLoop& loop = m_manager->loop();
  if (!loop.isLoopThread()) {
    // The adapter lives in the manager's cache; a call for one that is gone is dropped.
    farview::device::postWeak(loop, shared_from_this(), [](AdNetwork& network) { network.adLoaded(); });
    return;
  }
  setAdReady(true);
  m_manager->adLoaded(*this);
}

void AdNetwork::setAdReady(bool ready) {
  if (ready == m_adReady) return;
  m_adReady = ready;
  auto observers = m_readyObservers;  // an observer may add another
  for (auto& observer : observers) observer(ready);
}
