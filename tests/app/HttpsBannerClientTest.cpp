// The HTTPS banner client against the reference service: the request it makes, each outcome's code,
// the banner drawn on the screen (a PNG snapshot), and the metrics and click-through of a whole
// mediation as the service decodes them.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/ads/AdNetworkManager.h"
#include "device/ads/HttpsBannerClient.h"
#include "device/gl/RgbaImage.h"
#include "device/net/HttpsClient.h"
#include "device/ui/InputDriver.h"
#include "device/ui/Screen.h"
#include "tests/app/AdRig.h"
#include "tests/support/Media.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestCertificates.h"

namespace farview::test {
namespace {

using device::banner_error::kNoAd;
using device::banner_error::kNoConnection;
using device::banner_error::kServerError;
using device::banner_error::kTimedOut;

// The reference service, started once for this suite.
class HttpsBanner : public ::testing::Test {
 protected:
  // The product variables are set before the service starts; the one process is shared by every
  // test in this suite.
  static void SetUpTestSuite() {
    setenv("FARVIEW_PRODUCT_KEY", "ads-product-key", 1);
    setenv("FARVIEW_PRODUCT_SECRET", "ads-product-secret", 1);
    s_service = new PeerProcess("reference_service.py",
                                {"--state", std::filesystem::temp_directory_path().string(), "--certs",
                                 testCertificates().dir, "--media", mediaFolder(), "--size", "32x32", "--fps", "1"});
  }
  static void TearDownTestSuite() {
    // The pointer is cleared after deletion, so no later call finds a released process through it.
    delete s_service;
    s_service = nullptr;
  }
  static std::string serviceUrl() { return "https://localhost:" + std::to_string(s_service->port()); }
  // The service's logged banner requests and metrics.
  static std::vector<Json::Value> events(const std::string& name) { return s_service->events(name); }

  // Only valid between SetUpTestSuite and TearDownTestSuite.
  static PeerProcess* s_service;
};
PeerProcess* HttpsBanner::s_service = nullptr;

// Records what a banner reports.
struct Outcome : device::BannerClientDelegate {
  // A success sets ready and a failure stores its code; done() is true after either.
  void bannerDidReceiveAd(device::BannerClient&) override { ready = true; }
  void bannerDidFail(device::BannerClient&, int c) override { code = c; }
  bool done() const { return ready || code.has_value(); }
  bool ready = false;
  std::optional<int> code;
};

// A port on 127.0.0.1 that nobody listens on.
int closedPort() {
  // Binding to port 0, as the zeroed address leaves it, makes the kernel choose a free port; the
  // port is read back and the socket closed, so nothing listens on it afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Each key makes the service give one kind of answer, and each answer must end in its own outcome.
TEST_F(HttpsBanner, EachAnswerOfTheServiceIsItsOutcome) {
  struct Case {
    const char* key;
    bool ready;
    std::optional<int> code;
  };
  device::MainLoop loop(device::MainLoop::ClockMode::Virtual);
  device::HttpsClient https(device::HttpsClient::Settings{testCertificates().caCert});
  for (const Case& c : {Case{"ok", true, std::nullopt}, Case{"no-fill", false, kNoAd},
                        Case{"server-error", false, kServerError}, Case{"silent", false, kTimedOut}}) {
    SCOPED_TRACE(c.key);
    // Each case gets a new factory and banner.
    device::HttpsBannerFactory factory({serviceUrl() + "/ad_banner", 4}, https, loop);
    auto banner = factory.makeBanner({"AdMobAdNetwork", c.key, {320, 50}});
    Outcome outcome;
    banner->setDelegate(&outcome);
    // The count is taken before fetching, so each fetch must add exactly one logged request.
    const std::size_t asked = events("ad_banner").size();
    banner->fetch({});
    if (std::string(c.key) == "silent") {
      // The service holds the request; the client gives up after its time-out on the loop's clock.
      ASSERT_FALSE(s_service->waitFor([&](const Json::Value& e) {
        return e["event"] == "ad_banner" && e["params"]["key"] == "silent";
      }).isNull());
      // After 3900 ms nothing has happened and after 200 ms more the fetch has failed, so the
      // time-out lies between 3.9 and 4.1 seconds of loop time.
      loop.advance(std::chrono::milliseconds(3900));
      EXPECT_FALSE(outcome.done());
      loop.advance(std::chrono::milliseconds(200));
    }
    // The 20 seconds bound the wait, so a fetch that never ends fails the test instead of hanging
    // it.
    ASSERT_TRUE(loop.runUntil([&] { return outcome.done(); }, std::chrono::seconds(20)));
    EXPECT_EQ(outcome.ready, c.ready);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(events("ad_banner").size(), asked + 1);
    if (c.ready) {
      // A ready banner's image has the pixel size that was asked for, 320 by 50.
      ASSERT_NE(banner->view()->image(), nullptr);
      EXPECT_EQ(banner->view()->image()->pixelWidth(), 320);
      EXPECT_EQ(banner->view()->image()->pixelHeight(), 50);
    }
  }
}

TEST_F(HttpsBanner, TheRequestEscapesItsValuesAndNoServiceIsNoConnection) {
  device::MainLoop loop(device::MainLoop::ClockMode::Virtual);
  device::HttpsClient https(device::HttpsClient::Settings{testCertificates().caCert});
  device::HttpsBannerFactory factory({serviceUrl() + "/ad_banner", 4}, https, loop);
  // The key holds a space, '&', '=', '/', a non-ASCII letter and '?', so it reaches the service
  // unchanged only if the request escapes it.
  auto banner = factory.makeBanner({"GreyStripeAdNetwork", "a key&size=1x1/é?", {728, 90}});
  Outcome outcome;
  banner->setDelegate(&outcome);
  banner->fetch({});
  ASSERT_TRUE(loop.runUntil([&] { return outcome.done(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(outcome.ready);
  const Json::Value asked = events("ad_banner").back();
  EXPECT_EQ(asked["params"]["network"], "GreyStripeAdNetwork");
  EXPECT_EQ(asked["params"]["key"], "a key&size=1x1/é?");
  EXPECT_EQ(asked["params"]["size"], "728x90");

  // A closed port and an empty address both end in kNoConnection.
  for (const std::string& address : {"https://127.0.0.1:" + std::to_string(closedPort()) + "/ad_banner", std::string()}) {
    SCOPED_TRACE(address);
    device::HttpsBannerFactory nowhere({address, 4}, https, loop);
    auto lost = nowhere.makeBanner({"AdMobAdNetwork", "ok", {320, 50}});
    Outcome none;
    lost->setDelegate(&none);
    lost->fetch({});
    ASSERT_TRUE(loop.runUntil([&] { return none.done(); }, std::chrono::seconds(20)));
    EXPECT_EQ(none.code, kNoConnection);
  }
}

TEST(HttpsBannerPng, TextChunksAreFoundOnlyInsideTheBytes) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  // A chunk is a big-endian length, its type, its data and four zero bytes where the CRC goes; the
  // found case shows the CRC is not checked.
  const auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
    return out + type + data + std::string(4, '\0');
  };
  // The data is the keyword, a NUL and the value: 13 keyword bytes, 1 NUL and 18 value bytes give
  // the length 32.
  const std::string text = chunk("tEXt", std::string("farview:click\0https://a.example/", 32));
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> found;
  };
  // The text chunk counts only when the signature comes first, it precedes IEND, its keyword
  // matches and its length fits inside the bytes; the cut-short case drops the last six bytes.
  for (const Case& c : {Case{"found", signature + chunk("IHDR", std::string(13, '\0')) + text, "https://a.example/"},
                        Case{"other keyword", signature + chunk("tEXt", std::string("Title\0x", 7)), std::nullopt},
                        Case{"after IEND", signature + chunk("IEND", "") + text, std::nullopt},
                        Case{"cut short", signature + text.substr(0, text.size() - 6), std::nullopt},
                        Case{"length past the end", signature + "\xff\xff\xff\xf0tEXt", std::nullopt},
                        Case{"no signature", text, std::nullopt}, Case{"empty", "", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device::pngTextChunk(c.bytes, "farview:click"), c.found);
  }
}

TEST_F(HttpsBanner, AMediatedBannerIsDrawnReportedAndTappedThrough) {
  struct Case {
    const char* network;
    std::uint8_t left[3];
    std::uint8_t right[3];
  };
  // For each network, the RGB bytes expected at two points of the banner.
  for (const Case& c : {Case{"AdMobAdNetwork", {0x1E, 0x88, 0xE5}, {0xFB, 0xC0, 0x2D}},
                        Case{"GreyStripeAdNetwork", {0x55, 0x8B, 0x2F}, {0xEE, 0xEE, 0xEE}}}) {
    SCOPED_TRACE(c.network);
    AdRig rig;
    device::HttpsClient https(device::HttpsClient::Settings{testCertificates().caCert});
    device::HttpsBannerFactory factory({serviceUrl() + "/ad_banner", 4}, https, rig.loop);
    // The strip spans y 100 to 150 across the 320-point width.
    rig.strip->setFrame(device::Rect(0, 100, 320, 50));
    rig.context.banners = &factory;
    rig.context.https = &https;
    rig.context.sendRequest = nullptr;  // metrics go to the service
    rig.context.serviceBaseAddress = serviceUrl();
    // The service reports the locale identifier back as country_code.
    rig.context.localeIdentifier = "sr_RS@latin";
    rig.context.bundleVersion = "3.1 beta";
    const std::size_t metricsBefore = events("ad_metric").size();
    AdNetworkManager& manager = rig.start();
    manager.loadNetworks(AdRig::configuration({{c.network, "ok", 100}}, 30));
    // The strip gains a subview once a banner has loaded.
    ASSERT_TRUE(rig.loop.runUntil([&] { return rig.strip->sub_view() != nullptr; }, std::chrono::seconds(20)));

    // The banner on the screen: a PNG snapshot, read back.
    ScratchDir scratch;
    device::Screen screen(rig.app);
    std::string error;
    ASSERT_TRUE(screen.snapshot(scratch.file("screen.png"), &error)) << error;
    device::RgbaImage shot;
    ASSERT_TRUE(device::loadPng(scratch.file("screen.png"), &shot, &error)) << error;
    // Points become image pixels by scale, offset by the strip's top on the screen: with scale 2
    // and top 120, the point (80, 25) reads pixel (160, 290).
    const double scale = rig.app.screenScale();
    const double top = rig.app.applicationFrame().origin.y + 100;  // the strip's top on the screen
    const auto pixel = [&](double x, double y) { return shot.at(int(x * scale), int((top + y) * scale)); };
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pixel(80, 25)[i], c.left[i]) << i;
      EXPECT_EQ(pixel(240, 25)[i], c.right[i]) << i;
    }

    // The service decodes the shown ad's metric.
    const auto metric = [&](const std::string& path) {
      return s_service->waitFor([&](const Json::Value& e) {
        return e["event"] == "ad_metric" && e["path"] == path && e["params"]["network"] == c.network;
      });
    };
    const Json::Value shown = metric("/ad_shown");
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown["params"]["network"], c.network);
    EXPECT_EQ(shown["params"]["country_code"], "sr_RS@latin");
    EXPECT_EQ(shown["params"]["version"], "3.1 beta");

    // A tap goes through to the ad's address and is reported once.
    device::InputDriver driver(rig.app);
    // The tap goes to the view the current network put into the strip.
    driver.tap(*manager.current_network()->sub_view());
    EXPECT_EQ(rig.app.openedUrls(), std::vector<std::string>{std::string("https://ads.example/click?network=") + c.network});
    const Json::Value click = metric("/ad_click");
    ASSERT_FALSE(click.isNull());
    EXPECT_EQ(click["params"]["network"], c.network);
    EXPECT_EQ(click["params"]["country_code"], "sr_RS@latin");
    // The count is taken only after no metric is in flight, so a late extra metric would still be
    // counted.
    ASSERT_TRUE(rig.loop.runUntil([&] { return manager.metricsInFlight() == 0; }, std::chrono::seconds(20)));
    // One shown and one click, nothing more.
    EXPECT_EQ(events("ad_metric").size() - metricsBefore, 2u);
  }
}

}  // namespace
}  // namespace farview::test
