/*
 * Plays per-network scripts of banner events on the main loop. The factory hands each banner the
 * script list its network had when the banner was made, and a registry shared with the banners
 * names the latest banner of each network. Each fetch turns one script's steps into timers, which
 * the next fetch or the destructor invalidates.
 */
#include "device/ads/ScriptedBannerClient.h"

#include "device/ui/UiThread.h"

namespace farview::device {

ScriptedBannerClient::ScriptedBannerClient(BannerSpec spec, MainLoop& loop,
                                           std::shared_ptr<const std::vector<BannerScript>> scripts,
                                           std::weak_ptr<Registry> registry)
    : BannerClient(std::move(spec)), m_loop(loop), m_scripts(std::move(scripts)), m_registry(std::move(registry)) {
  // A newer banner of the same network replaces the older one's entry.
  if (auto live = m_registry.lock()) (*live)[m_spec.network] = this;
}

ScriptedBannerClient::~ScriptedBannerClient() {
  dropPending();
  if (auto live = m_registry.lock()) {
    auto it = live->find(m_spec.network);
    // Erased only while the entry is still this banner, so dying does not drop a newer banner of
    // the same network.
    if (it != live->end() && it->second == this) live->erase(it);
  }
}

void ScriptedBannerClient::dropPending() {
  for (auto& timer : m_pending) timer->invalidate();
  m_pending.clear();
}

void ScriptedBannerClient::fetch(const std::vector<std::string>& testDevices) {
  FARVIEW_UI_THREAD();
  dropPending();
  m_testDevices = testDevices;
  // Counted even when silent; with two scripts, fetches 0, 1, 2 and 3 play scripts 0, 1, 1 and 1.
  const int index = m_fetches++;
  if (!m_scripts || m_scripts->empty()) return;  // silence
  const BannerScript& script = (*m_scripts)[std::min<std::size_t>(index, m_scripts->size() - 1)];
  for (const BannerStep& step : script) {
    // The timers die with this banner (dropPending), so the raw pointer is safe when they fire.
    m_pending.push_back(m_loop.postDelayed(std::chrono::duration_cast<MainLoop::Clock::duration>(
                                               std::chrono::duration<double>(step.at)),
                                           [this, step] { report(step.event, step.code); }));
  }
}

void ScriptedBannerClient::report(BannerEvent event, int code) {
  FARVIEW_UI_THREAD();
  BannerClientDelegate* delegate = m_delegate;
  // With no delegate the event, Ready's redraw included, is dropped.
  if (delegate == nullptr) return;
  switch (event) {
    case BannerEvent::Ready:
      m_view->setNeedsDisplay();
      delegate->bannerDidReceiveAd(*this);
      break;
    case BannerEvent::Failure: delegate->bannerDidFail(*this, code); break;
    case BannerEvent::Click: delegate->bannerWasClicked(*this); break;
    case BannerEvent::FullScreenShown: delegate->bannerWillPresentFullScreen(*this); break;
    case BannerEvent::FullScreenDismissed: delegate->bannerDidDismissFullScreen(*this); break;
    case BannerEvent::LeftApplication: delegate->bannerWillLeaveApplication(*this); break;
  }
}

void ScriptedBannerFactory::setScripts(const std::string& network, std::vector<BannerScript> scripts) {
  m_scripts[network] = std::make_shared<const std::vector<BannerScript>>(std::move(scripts));
}

std::unique_ptr<BannerClient> ScriptedBannerFactory::makeBanner(const BannerSpec& spec) {
  ++m_made[spec.network];
  auto it = m_scripts.find(spec.network);
  // Banners of a network with no scripts get null and stay silent; each made banner is counted
  // either way.
  return std::make_unique<ScriptedBannerClient>(spec, m_loop, it == m_scripts.end() ? nullptr : it->second, m_live);
}

ScriptedBannerClient* ScriptedBannerFactory::banner(const std::string& network) const {
  auto it = m_live->find(network);
  return it == m_live->end() ? nullptr : it->second;
}

int ScriptedBannerFactory::madeCount(const std::string& network) const {
  auto it = m_made.find(network);
  return it == m_made.end() ? 0 : it->second;
}

}  // namespace farview::device
