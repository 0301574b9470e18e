#pragma once
// Banner clients that fetch their ads over HTTPS from one configured ad address: a GET of
// "<ad address>?network=<network>&key=<key>&size=<W>x<H>" (values percent-escaped). 200 with a PNG of the
// banner's pixel size: the picture is shown and the ad is ready; 204: no ad (code 2); a 5xx status:
// server error (code 4); no answer within the time-out: code 3; no connection: code 1; anything else
// (another status, a body that is no PNG of that size): code 8. A PNG may name its click-through
// address in a text chunk "farview:click" (https or http only); a tap on a shown ad with one reports a
// click, then leaving the application, and opens the address through the application's URL opener.
// Threads: main thread only; the HTTPS client's worker posts each outcome to the main loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ads/BannerClient.h"
#include "device/net/HttpsClient.h"
#include "device/runloop/MainLoop.h"

namespace farview::device {

struct HttpsBannerSettings {
  std::string adAddress;      // e.g. https://localhost:8443/ad_banner; empty: every fetch fails with code 1
  double timeoutSeconds = 4;  // on the main loop's clock
};

class HttpsBannerClient : public BannerClient {
 public:
  HttpsBannerClient(BannerSpec spec, HttpsBannerSettings settings, HttpsClient& https, MainLoop& loop);
  ~HttpsBannerClient() override;

  void fetch(const std::vector<std::string>& testDevices) override;

  // The address a fetch asks.
  std::string fetchAddress() const;
  // The click-through address of the ad shown, if it named one.
  const std::optional<std::string>& clickAddress() const { return m_clickAddress; }

 private:
  struct Pending;
  void abandon();
  void finish(const UrlResponse& response);
  void fail(int code);
  void tapped();

  const HttpsBannerSettings m_settings;
  HttpsClient& m_https;
  MainLoop& m_loop;
  std::shared_ptr<Pending> m_pending;  // the fetch in flight, shared with its completion
  std::optional<std::string> m_clickAddress;
};

class HttpsBannerFactory : public BannerClientFactory {
 public:
  HttpsBannerFactory(HttpsBannerSettings settings, HttpsClient& https, MainLoop& loop)
      : m_settings(std::move(settings)), m_https(https), m_loop(loop) {}
  std::unique_ptr<BannerClient> makeBanner(const BannerSpec& spec) override {
    return std::make_unique<HttpsBannerClient>(spec, m_settings, m_https, m_loop);
  }

 private:
  const HttpsBannerSettings m_settings;
  HttpsClient& m_https;
  MainLoop& m_loop;
};

// The text of the PNG text chunk ("tEXt") with that keyword; none when the bytes are no PNG or hold no
// such chunk. Bounded by the bytes given; any input is safe.
std::optional<std::string> pngTextChunk(const std::string& png, const std::string& keyword);

}  // namespace farview::device
