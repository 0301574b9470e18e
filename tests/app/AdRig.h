#pragma once
// The ad mediation on a virtual clock for tests: an application of a device profile, the ad strip in its
// root screen, scripted banner clients, a scripted random source, the log lines and the metric
// addresses the manager sends.
// Threads: the test thread, which is the main thread.

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "app/ads/AdNetworkManager.h"
#include "device/ads/ScriptedBannerClient.h"
#include "device/runloop/MainLoop.h"
#include "device/ui/Application.h"
#include "device/ui/ViewController.h"
#include "device/ui/Window.h"

namespace farview::test {

inline constexpr const char* kAdMob = "AdMobAdNetwork";
inline constexpr const char* kGrey = "GreyStripeAdNetwork";

// Steps of a banner script.
inline device::BannerStep readyAt(double at) { return {at, device::BannerEvent::Ready, 0}; }
inline device::BannerStep failAt(double at, int code) { return {at, device::BannerEvent::Failure, code}; }

struct AdRig {
  explicit AdRig(device::DeviceProfile profile = device::DeviceProfile::phone(), double stripWidth = 320)
      : app(loop, profile), banners(loop) {
    root = std::make_shared<device::ViewController>();
    app.window().setRootViewController(root);
    app.launch();
    strip = AdView::make(device::Rect(0, 0, stripWidth, profile.idiom == device::DeviceProfile::Idiom::Pad ? 90 : 50));
    root->view()->addSubview(strip);
    context.loop = &loop;
    context.notifications = &app.notifications();
    context.banners = &banners;
    context.idiom = profile.idiom;
    context.serviceBaseAddress = "https://service.example";
    context.bundleVersion = "3.1.7";
    context.testDeviceIdentifiers = {"device-one", "device-two", "device-three", "device-four"};
    context.log = [this](const std::string& line) {
      logLines.push_back(line);
      logTimes.push_back(loop.secondsSinceCreation() - startedAt);
    };
    context.random = [this] {
      if (draws.empty()) return std::uint32_t{0};
      const std::uint32_t r = draws.front();
      draws.pop_front();
      return r;
    };
    context.sendRequest = [this](const std::string& url) { metrics.push_back(url); };
  }

  AdNetworkManager& start() {
    startedAt = loop.secondsSinceCreation();
    manager = AdNetworkManager::make(context, strip, root.get());
    return *manager;
  }

  // The one network `network` (key "k"), whose every fetch brings an ad after half a second, refreshed
  // every 30 s; after a second its first ad shows.
  AdNetworkManager& startShowing(const char* network) {
    banners.setScripts(network, {{readyAt(0.5)}});
    start().loadNetworks(configuration({{network, "k", 100}}, 30));
    advance(1);
    return *manager;
  }

  // A configuration of (name, key, weight) entries and a refresh period.
  static Json::Value configuration(const std::vector<std::vector<Json::Value>>& networks, Json::Value refresh) {
    Json::Value config(Json::objectValue);
    config["networks"] = Json::Value(Json::arrayValue);
    for (const auto& entry : networks) {
      Json::Value network(Json::objectValue);
      network["name"] = entry.at(0);
      network["key"] = entry.at(1);
      network["weight"] = entry.at(2);
      config["networks"].append(network);
    }
    config["refresh"] = refresh;
    return config;
  }

  void advance(double seconds) {
    loop.advance(std::chrono::duration_cast<device::MainLoop::Clock::duration>(std::chrono::duration<double>(seconds)));
  }
  // Runs what is posted now.
  void turn() { loop.advance({}); }

  // The networks the log says were chosen, in order ("(null)" for none).
  std::vector<std::string> chosen() const {
    std::vector<std::string> out;
    const std::string prefix = "Ad Network ", suffix = " selected";
    for (const auto& line : logLines) {
      if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
          line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
        out.push_back(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
      }
    }
    return out;
  }
  // The times (seconds since start) at which networks were chosen.
  std::vector<double> choiceTimes() const {
    std::vector<double> out;
    for (std::size_t i = 0; i < logLines.size(); ++i) {
      if (logLines[i].rfind("Ad Network ", 0) == 0) out.push_back(logTimes[i]);
    }
    return out;
  }
  // How many log lines are exactly `line`.
  int count(const std::string& line) const {
    int n = 0;
    for (const auto& l : logLines) n += l == line;
    return n;
  }
  // The metric addresses sent to `path` ("/ad_shown", "/ad_click").
  std::vector<std::string> metricsTo(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& url : metrics) {
      if (url.rfind(context.serviceBaseAddress + path + "?", 0) == 0) out.push_back(url);
    }
    return out;
  }
  device::ScriptedBannerClient& banner(const char* network) {
    device::ScriptedBannerClient* b = banners.banner(network);
    if (b == nullptr) throw std::runtime_error(std::string("no banner of ") + network);
    return *b;
  }

  device::MainLoop loop{device::MainLoop::ClockMode::Virtual};
  device::Application app;
  device::ScriptedBannerFactory banners;
  std::shared_ptr<device::ViewController> root;
  std::shared_ptr<AdView> strip;
  AdContext context;
  std::deque<std::uint32_t> draws;
  std::vector<std::string> logLines;
  std::vector<double> logTimes;
  double startedAt = 0;
  std::vector<std::string> metrics;
  std::shared_ptr<AdNetworkManager> manager;
};


}  // namespace farview::test
