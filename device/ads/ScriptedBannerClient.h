#pragma once
// Banner clients that play a script on the main loop (its virtual clock in tests): each fetch plays the
// next script that the factory holds for the client's network (the last one repeats; none: the fetch
// stays silent). A script is a list of steps, each an event at a time after the fetch began: an ad ready,
// a failure with a code, a click-through, full-screen content shown or dismissed, leaving the
// application. A new fetch drops the steps of the previous one that are still to come. A test may also
// make a banner report an event now.
// Threads: main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/ads/BannerClient.h"
#include "device/runloop/MainLoop.h"

namespace farview::device {

enum class BannerEvent { Ready, Failure, Click, FullScreenShown, FullScreenDismissed, LeftApplication };

struct BannerStep {
  double at = 0;  // seconds after the fetch began
  BannerEvent event = BannerEvent::Ready;
  int code = 0;   // the failure's code
};
using BannerScript = std::vector<BannerStep>;

class ScriptedBannerClient : public BannerClient {
 public:
  using Registry = std::map<std::string, ScriptedBannerClient*>;
  // `registry` (may be null) names the live banner of each network; this banner leaves it when it dies.
  ScriptedBannerClient(BannerSpec spec, MainLoop& loop, std::shared_ptr<const std::vector<BannerScript>> scripts,
                       std::weak_ptr<Registry> registry = {});
  ~ScriptedBannerClient() override;

  void fetch(const std::vector<std::string>& testDevices) override;
  // Reports `event` to the delegate now.
  void report(BannerEvent event, int code = 0);

  int fetchCount() const { return m_fetches; }
  const std::vector<std::string>& lastTestDevices() const { return m_testDevices; }

 private:
  void dropPending();

  MainLoop& m_loop;
  const std::shared_ptr<const std::vector<BannerScript>> m_scripts;
  const std::weak_ptr<Registry> m_registry;
  std::vector<std::shared_ptr<Timer>> m_pending;  // the steps of the current fetch still to come
  int m_fetches = 0;
  std::vector<std::string> m_testDevices;
};

class ScriptedBannerFactory : public BannerClientFactory {
 public:
  explicit ScriptedBannerFactory(MainLoop& loop) : m_loop(loop) {}

  // The scripts that the fetches of `network`'s banners play in turn; for banners made after this call.
  void setScripts(const std::string& network, std::vector<BannerScript> scripts);
  std::unique_ptr<BannerClient> makeBanner(const BannerSpec& spec) override;

  // The banner made last for `network` (null: none, or it is gone).
  ScriptedBannerClient* banner(const std::string& network) const;
  // How many banners were made for `network`.
  int madeCount(const std::string& network) const;

 private:
  MainLoop& m_loop;
  std::map<std::string, std::shared_ptr<const std::vector<BannerScript>>> m_scripts;
  std::map<std::string, int> m_made;
  // The latest banner of each network; shared with the banners, which may outlive the factory.
  std::shared_ptr<ScriptedBannerClient::Registry> m_live = std::make_shared<ScriptedBannerClient::Registry>();
};

}  // namespace farview::device
