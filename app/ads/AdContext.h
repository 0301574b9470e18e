#pragma once
// What the ad mediation and its adapters are given to work with: the main loop, the notification
// centre, the banner clients of the networks, HTTPS for the metrics, the device's idiom, the service's
// base address, the facts a metric reports, the test devices of the first network, the system log and
// the random source of the weighted choice. Passed in by the owner; nothing is a global.
// Threads: a plain record, read on the main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/ui/DeviceProfile.h"

namespace farview::device {
class BannerClientFactory;
class HttpsClient;
class MainLoop;
class NotificationCenter;
}  // namespace farview::device

struct AdContext {
  farview::device::MainLoop* loop = nullptr;                     // required
  farview::device::NotificationCenter* notifications = nullptr;  // the application's; null: not observed
  farview::device::BannerClientFactory* banners = nullptr;       // required
  farview::device::HttpsClient* https = nullptr;                 // null: no metric is sent
  farview::device::DeviceProfile::Idiom idiom = farview::device::DeviceProfile::Idiom::Phone;
  std::string serviceBaseAddress;  // empty: no metric is sent
  std::string localeIdentifier = "en_US";
  std::string bundleVersion;       // the bundle's "CFBundleVersion"
  std::vector<std::string> testDeviceIdentifiers;
  // One line of the system log (no line end); empty: standard error.
  std::function<void(const std::string&)> log;
  // Sends a GET whose answer nobody reads (a metric); empty: through `https`.
  std::function<void(const std::string& url)> sendRequest;
  // A uniformly random unsigned 32-bit number; empty: the system's random source.
  std::function<std::uint32_t()> random;
};
